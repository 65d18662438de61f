"""Writes the script of a per-user NSIS installer for a client folder, as electron-builder's
default one-click installer does it: into the local application-data folder, shortcuts, an
uninstall key, and a silent uninstaller. It uses NSIS's 64-bit stub, as Wine here runs 64-bit
programs only."""
import sys

TEMPLATE = r"""Target amd64-unicode
SetCompressor {compressor}
Name "{name}"
OutFile "{out}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\{name}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

Section
  SetOutPath "$INSTDIR"
  File /r "{client}/*"
  FileOpen $0 "$INSTDIR\velmo.conf" w
  FileWrite $0 "https://velmora.world"
  FileClose $0
  WriteUninstaller "$INSTDIR\Uninstall {name}.exe"
  CreateShortCut "$SMPROGRAMS\{name}.lnk" "$INSTDIR\electron\Velmora.exe" "" "$INSTDIR\icon.ico"
  CreateShortCut "$DESKTOP\{name}.lnk" "$INSTDIR\electron\Velmora.exe" "" "$INSTDIR\icon.ico"
  WriteRegStr HKCU "{key}" "DisplayName" "{name}"
  WriteRegStr HKCU "{key}" "DisplayIcon" "$INSTDIR\icon.ico"
  WriteRegStr HKCU "{key}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "{key}" "UninstallString" '"$INSTDIR\Uninstall {name}.exe"'
  WriteRegStr HKCU "{key}" "QuietUninstallString" '"$INSTDIR\Uninstall {name}.exe" /S'
  WriteRegDWORD HKCU "{key}" "NoModify" 1
  WriteRegDWORD HKCU "{key}" "NoRepair" 1
SectionEnd

Section Uninstall
  RMDir /r "$INSTDIR"
  Delete "$SMPROGRAMS\{name}.lnk"
  Delete "$DESKTOP\{name}.lnk"
  DeleteRegKey HKCU "{key}"
SectionEnd
"""


def main():
    compressor, name, client, out = sys.argv[1:5]
    key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name
    sys.stdout.write(TEMPLATE.format(compressor=compressor, name=name, client=client, out=out,
                                     key=key))


if __name__ == "__main__":
    main()
