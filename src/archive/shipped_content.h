// What the shipped payload archive holds: the client's files, in archive order, with their
// unpacked sizes. The sample client generates a folder of this shape.
#pragma once

#include <cstdint>

namespace velmora {

struct ShippedFile {
  const char* name;
  std::uint64_t unpacked_size;
};

inline constexpr ShippedFile kShippedContent[] = {
    {"electron/LICENSE", 1096},
    {"electron/LICENSES.chromium.html", 9099045},
    {"electron/Velmora.exe", 189031424},
    {"electron/chrome_100_percent.pak", 151599},
    {"electron/chrome_200_percent.pak", 228644},
    {"electron/d3dcompiler_47.dll", 4916728},
    {"electron/ffmpeg.dll", 2927616},
    {"electron/icudtl.dat", 10468208},
    {"electron/libEGL.dll", 493056},
    {"electron/libGLESv2.dll", 8418304},
    {"electron/locales/en-US.pak", 490357},
    {"electron/locales/fr.pak", 637410},
    {"electron/resources/app/icon.ico", 64142},
    {"electron/resources/app/icon.png", 36146},
    {"electron/resources/app/main.js", 10358},
    {"electron/resources/app/package.json", 261},
    {"electron/resources/app/preload.js", 1291},
    {"electron/resources.pak", 5754374},
    {"electron/snapshot_blob.bin", 316538},
    {"electron/v8_context_snapshot.bin", 687473},
    {"electron/version", 6},
    {"electron/vk_swiftshader.dll", 5532672},
    {"electron/vk_swiftshader_icd.json", 106},
    {"electron/vulkan-1.dll", 894976},
    {"icon.ico", 64142},
};

}  // namespace velmora
