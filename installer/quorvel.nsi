; The Windows installer: the run folder into Program Files, a Start menu entry,
; an uninstaller that Windows lists under its installed programs.
; makensis -DRUN_FOLDER=... -DICON=... -DVERSION=... -DOUTFILE=... quorvel.nsi
; The program is 64-bit only, and so is its installer.
Target amd64-unicode
!include "MUI2.nsh"
!include "FileFunc.nsh"

Name "Quorvel"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Quorvel"
InstallDirRegKey HKLM "Software\Quorvel" "InstallDir"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Quorvel"
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    ; Without the run folder's portable.txt: an installed program keeps its settings
    ; in %APPDATA%\Quorvel, never beside itself.
    File /r /x portable.txt "${RUN_FOLDER}/*"
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    ; The shortcut starts in the program's folder, where it finds proc.txt and Help.
    CreateShortcut "$SMPROGRAMS\Quorvel.lnk" "$INSTDIR\quorvel.exe" "" "$INSTDIR\quorvel.exe" 0
    WriteRegStr HKLM "Software\Quorvel" "InstallDir" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Quorvel"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Quorvel developers"
    ; In KiB, as the list of installed programs shows it.
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quorvel.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; What the installer put there, and the folder when nothing else is left in it;
; the user's settings under %APPDATA%\Quorvel stay, as do any that an earlier
; version left beside the program (they may be a user's only copy).
Section "Uninstall"
    SetShellVarContext all
    Delete "$SMPROGRAMS\Quorvel.lnk"
    !include "${FILE_LIST}"
    Delete "$INSTDIR\Uninstall.exe"
    ; Out of the folder, which the uninstaller's current folder would keep.
    SetOutPath "$TEMP"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "Software\Quorvel"
SectionEnd
