// The installation procedure: the same routine for the silent and the interactive run.
#pragma once

#include "base/install_layout.h"
#include "base/progress.h"
#include "base/result.h"
#include "base/start_options.h"

namespace velmora {

// Reports progress through the sink; returns success or one French sentence.
Status run_installation(const InstallLayout& layout, const ProgressSink& progress,
                        const StartOptions& options);

}  // namespace velmora
