// Every sentence the two programs show or write, in one place: what the user reads is checked
// here, not hunted across files. Native texts use the ASCII apostrophe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The sentences the build reads too (kSetupTitle, kUninstallerDescription and
// kShortcutDescription) stand in shared_texts.txt.
#include "base/shared_texts.h"

namespace velmora::texts {

// The error box's caption.
inline constexpr std::string_view kErrorBoxTitle = "Velmora";

// Window titles; the setup's is kSetupTitle, also its file description.
inline constexpr std::string_view kUninstallerTitle = "Désinstallation d'Velmora";

// The setup's page for a first installation and for an update: kicker, heading (HTML, the
// span painted as the product name) and the main button. The page's other texts are its own.
inline constexpr std::string_view kWelcomeKicker = "Bienvenue";
inline constexpr std::string_view kWelcomeTitle = "Installer <span>Velmora</span>";
inline constexpr std::string_view kWelcomeAction = "Installer";
inline constexpr std::string_view kUpdateKicker = "Mise à jour";
inline constexpr std::string_view kUpdateTitle = "Mettre à jour <span>Velmora</span>";
inline constexpr std::string_view kUpdateAction = "Mettre à jour";

// The payload archive; a name or a path follows the colon.
inline constexpr char kArchiveDamaged[] = "Archive d'installation abîmée.";
inline constexpr char kArchiveMissing[] = "Archive d'installation absente ou abîmée.";
inline constexpr char kArchiveUnreadableName[] = "Nom de fichier illisible dans l'archive.";
inline constexpr char kArchiveRefusedPath[] = "Chemin refusé dans l'archive : ";
inline constexpr char kArchiveBadFile[] = "Fichier abîmé dans l'archive : ";
inline constexpr char kArchiveShortFile[] = "Fichier incomplet dans l'archive : ";

// A run as LocalSystem, LocalService or NetworkService, refused before anything is touched.
inline constexpr std::string_view kServiceAccount =
    "Velmora s'installe pour un utilisateur connecté : lance ce programme dans la session de cet "
    "utilisateur, pas avec un compte système.";

inline constexpr std::string_view kStillOpen =
    "Velmora est encore ouvert : ferme-le (et vérifie la zone de notification), puis réessaie.";

// Installation steps; error is an operating-system error already rendered as text.
inline std::string cannot_create_install_dir(std::string_view dir, std::string_view error) {
  return "Impossible de créer " + std::string(dir) + " (" + std::string(error) + ").";
}
inline std::string cannot_create_folder(std::string_view folder, std::string_view error) {
  return "Dossier impossible à créer : " + std::string(folder) + " (" + std::string(error) + ").";
}
inline std::string cannot_write(std::string_view file, std::string_view error) {
  return "Écriture impossible : " + std::string(file) + " (" + std::string(error) + ").";
}
inline std::string cannot_write_settings(std::string_view error) {
  return "Réglages impossibles à écrire (" + std::string(error) + ").";
}
inline std::string cannot_write_uninstaller(std::string_view error) {
  return "Désinstalleur impossible à écrire (" + std::string(error) + ").";
}
inline std::string cannot_write_shortcut(std::string_view link, std::string_view error) {
  return "Raccourci impossible : " + std::string(link) + " (" + std::string(error) + ").";
}
inline std::string cannot_replace_folder(std::string_view folder, std::string_view error) {
  return "Dossier impossible à remplacer : " + std::string(folder) + " (" + std::string(error) +
         ").";
}
// Sizes in Mo (2^20 bytes, as Windows shows them): what is needed rounded up, what is free down.
inline std::string not_enough_room(std::string_view dir, std::uint64_t needed_mo,
                                   std::uint64_t free_mo) {
  return "Pas assez de place sur le disque : il faut " + std::to_string(needed_mo) + " Mo dans " +
         std::string(dir) + ", il en reste " + std::to_string(free_mo) + " Mo.";
}
inline std::string cannot_remove(std::string_view path, std::string_view error) {
  return "Suppression impossible : " + std::string(path) + " (" + std::string(error) + ").";
}
inline std::string cannot_wait_for_other_run(std::string_view error) {
  return "Impossible d'attendre la fin d'une autre installation de Velmora (" + std::string(error) +
         ").";
}

// The list of installed applications.
inline constexpr std::string_view kCannotRegister =
    "Impossible d'ajouter Velmora à la liste des applications.";
inline constexpr std::string_view kRegistrationRefused =
    "Écriture refusée dans la liste des applications.";

// The window; each is followed by the system's own description of the error.
inline constexpr std::string_view kNoWindow = "Impossible d'ouvrir la fenêtre. ";
inline constexpr std::string_view kNoWebView =
    "Le moteur d'affichage de Windows (WebView2) est introuvable. ";
inline constexpr std::string_view kNoWorker = "Impossible de démarrer le traitement. ";

}  // namespace velmora::texts
