; Velkora's setup program: installs the Windows build, replaces an installed copy in place (an
; update) and carries the uninstaller. Built by the velkora_setup target of the Windows build with
;   makensis -DVERSION=x.y.z -DPROGRAM=velkora.exe -DLOADER=WebView2Loader.dll -DICON=icon.ico
;            -DOUTFILE=setup.exe velkora.nsi
; Switches: /S silent (no window at all), /P passive (shows its progress, asks nothing, starts
; Velkora again at the end: the updater ended it), /D=folder the install folder (last argument).
; Over an installed copy (the Apps & features entry names a folder that holds it) the folder is
; that copy's, whatever /D says. Any other folder must be new, or empty and writable by
; Administrators and SYSTEM only; an installed copy's folder too must be writable by them only,
; and no link. Either way every existing folder above it, up to the drive's root, must be one that
; only SYSTEM, Administrators and TrustedInstaller can rename, replace or re-permit: else the
; install is refused, and an installed copy is not updated. The passive mode starts Velkora with
; the environment of the account's profile, as the Start menu does.
; Exit codes: 0 installed, 1 cancelled by the user, 2 stopped with an error.

Unicode true
Target amd64-unicode
RequestExecutionLevel admin
SetCompressor /SOLID lzma
; A file that cannot be written is retried or ends the install, never skipped.
AllowSkipFiles off

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!addincludedir "${__FILEDIR__}"
!include folder_rights.nsh

!define PRODUCT "Velkora"
!define PUBLISHER "Velkora"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velkora"
!define UNINSTALLER "uninstall.exe"
; The WebView2 Runtime's client key, where its installer records its version ("pv").
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
; How long the setup program waits for a running copy to end, in tenths of a second.
!define WAIT_TENTHS 100
; The updater's folder for its packages, and its parent, as the program makes them.
!define UPDATE_FOLDER_RIGHTS "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "Instalador do ${PRODUCT}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "© 2026 ${PUBLISHER}"

Var Passive
; 1 when $INSTDIR is the installed copy's folder.
Var Installed
; 1 when $INSTDIR did not exist at CheckFolderItself: the install must make it itself.
Var MakeFolder

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassiveOrInstalled
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE RefuseUnsafeFolderOnPage
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!define MUI_FINISHPAGE_RUN "$INSTDIR\velkora.exe"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "PortugueseBR"

Function .onInit
  SetRegView 64
  SetShellVarContext all
  Call ReadPassiveSwitch
  Call FindInstalledCopy
  ${If} $Installed == 1
    Call RefuseUnsafeInstalledCopy
    Call RestoreMovedAside
  ${EndIf}
  ${If} $Passive == 0
  ${AndIfNot} ${Silent}
    Call WarnWithoutWebView2
  ${EndIf}
FunctionEnd

; $Passive: 1 when one argument is /P, quoted or not (the updater quotes each argument it passes).
Function ReadPassiveSwitch
  StrCpy $Passive 0
  ${GetParameters} $0
  StrCpy $1 ""
  StrCpy $2 0
  ${Do}
    StrCpy $3 $0 1 $2
    ${If} $3 == " "
    ${OrIf} $3 == ""
      ${If} $1 == "/P"
        StrCpy $Passive 1
      ${EndIf}
      StrCpy $1 ""
    ${ElseIf} $3 != '"'
      StrCpy $1 "$1$3"
    ${EndIf}
    IntOp $2 $2 + 1
  ${LoopUntil} $3 == ""
FunctionEnd

Function SkipWhenPassive
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

Function SkipWhenPassiveOrInstalled
  Call SkipWhenPassive
  ${If} $Installed == 1
    Abort
  ${EndIf}
FunctionEnd

; The Apps & features entry (HKLM, written by this program only) names the installed copy; it
; counts while its folder holds velkora.exe, or the velkora.exe.old of an update that died half-way.
Function FindInstalledCopy
  StrCpy $Installed 0
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    ${If} ${FileExists} "$0\velkora.exe"
    ${OrIf} ${FileExists} "$0\velkora.exe.old"
      StrCpy $Installed 1
      StrCpy $INSTDIR $0
    ${EndIf}
  ${EndIf}
FunctionEnd

; $0: why the folders above $INSTDIR cannot hold Velkora, or "" when they can (FirstUnsafeParent):
; whoever may rename one of them may put a folder of their own, and a velkora.exe that the
; Start-menu shortcut then starts as administrator, in the place of the install folder.
Function CheckParentFolders
  Push $1
  StrCpy $0 $INSTDIR
  Call FirstUnsafeParent
  ${If} $0 == 1
    StrCpy $0 "A pasta $1, acima de $INSTDIR, pode ser renomeada, substituída ou ter suas permissões alteradas por outros usuários além dos administradores."
  ${ElseIf} $0 == 2
    StrCpy $0 "A pasta $1, acima de $INSTDIR, é um link ou uma junção, ou não é uma pasta."
  ${ElseIf} $0 == 3
    StrCpy $0 "Não foi possível ler as permissões da pasta $1, acima de $INSTDIR."
  ${ElseIf} $0 == 4
    StrCpy $0 "$INSTDIR não é uma pasta de uma unidade deste computador."
  ${Else}
    StrCpy $0 ""
  ${EndIf}
  Pop $1
FunctionEnd

; An installed copy in a folder that others can change, or below one that others can replace, is
; not updated: the program would go on starting as administrator from whatever they put there. The
; folder itself is judged as a new install's empty folder is (FolderLetsOthersWrite). The reason is
; shown (except in silent mode), the exit code is 2, and nothing is changed or started.
Function RefuseUnsafeInstalledCopy
  StrCpy $0 $INSTDIR
  Call FolderLetsOthersWrite
  ${If} $0 == 1
    StrCpy $0 "A pasta $INSTDIR é um link ou uma junção, ou pode ser alterada por outros usuários além dos administradores."
  ${Else}
    Call CheckParentFolders
  ${EndIf}
  ${If} $0 != ""
    MessageBox MB_OK|MB_ICONSTOP "$0$\r$\n$\r$\nO ${PRODUCT} instalado em $INSTDIR não foi atualizado. Corrija as permissões dessa pasta, ou desinstale o ${PRODUCT} e instale-o numa pasta protegida, como $PROGRAMFILES64." /SD IDOK
    Call DeleteOwnPackage
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

; $0: why $INSTDIR itself cannot take a new install, or "" when it can: it does not exist yet, or
; it is an empty folder that only Administrators and SYSTEM can change. Another product's files are
; never moved aside or replaced.
Function CheckFolderItself
  StrCpy $MakeFolder 0
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    StrCpy $MakeFolder 1
    StrCpy $0 ""
    ${If} ${FileExists} "$INSTDIR"
      StrCpy $0 "$INSTDIR não é uma pasta."
    ${EndIf}
    Return
  ${EndIf}
  Push $1
  Push $2
  FindFirst $1 $2 "$INSTDIR\*.*"
  ${Do}
    ${If} $2 != "."
    ${AndIf} $2 != ".."
      ${ExitDo}
    ${EndIf}
    FindNext $1 $2
  ${Loop}
  FindClose $1
  ${If} $2 != ""
    StrCpy $0 "A pasta $INSTDIR não está vazia e não é uma instalação do ${PRODUCT}. Escolha uma pasta nova ou vazia."
  ${Else}
    StrCpy $0 $INSTDIR
    Call FolderLetsOthersWrite
    ${If} $0 == 1
      StrCpy $0 "A pasta $INSTDIR pode ser alterada por outros usuários além dos administradores. Escolha uma pasta nova ou protegida."
    ${Else}
      StrCpy $0 ""
    ${EndIf}
  ${EndIf}
  Pop $2
  Pop $1
FunctionEnd

; $0: why $INSTDIR cannot take a new install (CheckFolderItself, then CheckParentFolders), or "".
Function CheckNewFolder
  Call CheckFolderItself
  ${If} $0 == ""
    Call CheckParentFolders
    ${If} $0 != ""
      StrCpy $0 "$0 Escolha uma pasta protegida, como $PROGRAMFILES64\${PRODUCT}."
    ${EndIf}
  ${EndIf}
FunctionEnd

Function RefuseUnsafeFolderOnPage
  Call CheckNewFolder
  ${If} $0 != ""
    MessageBox MB_OK|MB_ICONEXCLAMATION $0
    Abort
  ${EndIf}
FunctionEnd

; %ProgramData%\Velkora\updates, where the updater keeps its packages, made admin-only before any
; user can make it first. A folder that exists already is left as it is: the program checks it
; through a handle before each use and sets a bad one aside.
Function CreateUpdateFolder
  Push $0
  Push $1
  StrCpy $0 "${UPDATE_FOLDER_RIGHTS}"
  Call MakeSecurityAttributes
  ${If} $0 P<> 0
    System::Call "kernel32::CreateDirectoryW(w '$APPDATA\${PRODUCT}', p r0) i .r1"
    System::Call "kernel32::CreateDirectoryW(w '$APPDATA\${PRODUCT}\updates', p r0) i .r1"
    Call FreeSecurityAttributes
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

; The program cannot show its window without the WebView2 Runtime; nothing is downloaded here.
Function WarnWithoutWebView2
  SetRegView 32
  ReadRegStr $0 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
  SetRegView 64
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    MessageBox MB_OK|MB_ICONINFORMATION "O Microsoft Edge WebView2 Runtime não foi encontrado neste computador.$\r$\n$\r$\nO ${PRODUCT} precisa dele para mostrar sua janela. A instalação continua, mas o ${PRODUCT} só abrirá depois que o WebView2 Runtime for instalado (a Microsoft o distribui de graça)."
  ${EndIf}
FunctionEnd

; The wait for running copies, for the setup program and for the uninstaller alike (NSIS wants
; an uninstaller's functions named "un."): UN is "" or "un.", TASK names what waits in the
; wizard's question.
!macro RUNNING_COPY_FUNCTIONS UN TASK
; $0: how many processes run $INSTDIR\velkora.exe.
Function ${UN}CountRunningCopies
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  StrCpy $0 0
  System::Alloc 16384
  Pop $1
  System::Call "kernel32::K32EnumProcesses(p r1, i 16384, *i .r2) i .r3"
  ${If} $3 == 0
    StrCpy $2 0
  ${EndIf}
  IntOp $2 $2 / 4
  StrCpy $3 0
  ${DoWhile} $3 < $2
    IntOp $4 $3 * 4
    IntPtrOp $4 $1 + $4
    System::Call "*$4(i .r4)"
    ; PROCESS_QUERY_LIMITED_INFORMATION
    System::Call "kernel32::OpenProcess(i 0x1000, i 0, i r4) p .r5"
    ${If} $5 P<> 0
      System::Call "kernel32::QueryFullProcessImageNameW(p r5, i 0, w .r6, *i ${NSIS_MAX_STRLEN}) i .r4"
      System::Call "kernel32::CloseHandle(p r5)"
      ${If} $4 != 0
      ${AndIf} $6 == "$INSTDIR\velkora.exe"
        IntOp $0 $0 + 1
      ${EndIf}
    ${EndIf}
    IntOp $3 $3 + 1
  ${Loop}
  System::Free $1
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

; The updater starts the setup program and ends at once: its copy may still be ending. $0: 0 when
; no copy runs (any more), 1 when one still runs and the wizard's user gave up, or nobody can be
; asked (silent and passive).
Function ${UN}WaitForRunningCopies
  Push $R0
  retry:
  StrCpy $R0 0
  ${Do}
    Call ${UN}CountRunningCopies
    ${If} $0 == 0
      Pop $R0
      Return
    ${EndIf}
    ${If} $R0 == 1
      DetailPrint "Aguardando o ${PRODUCT} fechar..."
    ${EndIf}
    Sleep 100
    IntOp $R0 $R0 + 1
  ${LoopUntil} $R0 >= ${WAIT_TENTHS}
  ${If} $Passive == 0
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "O ${PRODUCT} está aberto. Feche-o e clique em Repetir para continuar ${TASK}." /SD IDCANCEL IDRETRY retry
  ${EndIf}
  StrCpy $0 1
  Pop $R0
FunctionEnd
!macroend
!insertmacro RUNNING_COPY_FUNCTIONS "" "a instalação"
!insertmacro RUNNING_COPY_FUNCTIONS "un." "a desinstalação"

; Starts $INSTDIR\velkora.exe as the Start menu would: elevated as this program is, with the
; environment of this account's profile (CreateEnvironmentBlock: its own TEMP, APPDATA and
; LOCALAPPDATA), not with this program's, which the updater gave it (an admin-only TEMP of its own
; and no user folders). Where that environment cannot be had, Velkora starts with this program's.
Function StartVelkora
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  StrCpy $5 0
  StrCpy $2 0
  ; TOKEN_QUERY | TOKEN_DUPLICATE
  System::Call "kernel32::GetCurrentProcess() p .r0"
  System::Call "advapi32::OpenProcessToken(p r0, i 0xA, *p .r1) i .r0"
  ${If} $0 != 0
    System::Call "userenv::CreateEnvironmentBlock(*p .r2, p r1, i 0) i .r0"
    ${If} $0 == 0
      StrCpy $2 0
    ${EndIf}
    System::Call "kernel32::CloseHandle(p r1)"
  ${EndIf}
  ${If} $2 P<> 0
    ; STARTUPINFOW, zeroed but for its size; PROCESS_INFORMATION.
    System::Alloc 104
    Pop $3
    System::Call "*$3(i 104)"
    System::Alloc 24
    Pop $4
    StrCpy $0 "$INSTDIR\velkora.exe"
    StrCpy $1 '"$INSTDIR\velkora.exe"'
    StrCpy $6 $INSTDIR
    ; CREATE_UNICODE_ENVIRONMENT
    System::Call "kernel32::CreateProcessW(w r0, w r1, p 0, p 0, i 0, i 0x400, p r2, w r6, p r3, p r4) i .r5"
    ${If} $5 != 0
      System::Call "*$4(p .r0, p .r1)"
      System::Call "kernel32::CloseHandle(p r0)"
      System::Call "kernel32::CloseHandle(p r1)"
    ${EndIf}
    System::Free $4
    System::Free $3
    System::Call "userenv::DestroyEnvironmentBlock(p r2)"
  ${EndIf}
  ${If} $5 == 0
    Exec '"$INSTDIR\velkora.exe"'
  ${EndIf}
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Velkora, started again once a passive update has ended without installing: the updater had ended
; it, and the user must not be left without it.
Function StartAgainAfterPassiveUpdate
  ${If} $Passive == 1
  ${AndIf} $Installed == 1
  ${AndIf} ${FileExists} "$INSTDIR\velkora.exe"
    Call CountRunningCopies
    ${If} $0 == 0
      Call StartVelkora
    ${EndIf}
  ${EndIf}
FunctionEnd

; The package that the updater downloaded goes once it has run: a running program file cannot be
; deleted, so Windows deletes it at the next start (the program also sweeps the folder when it
; starts). Packages started from anywhere else are the user's own files.
Function DeleteOwnPackage
  ${If} $EXEDIR == "$APPDATA\${PRODUCT}\updates"
    Delete /REBOOTOK "$EXEPATH"
    SetRebootFlag false
  ${EndIf}
FunctionEnd

; Ends the install with the message on the stack, exit code 2. The passive mode asks nothing, so
; it ends at once instead of waiting on its failed page, and starts Velkora again.
Function FailInstall
  Exch $0
  ${If} $Passive == 1
    DetailPrint $0
    Call StartAgainAfterPassiveUpdate
    Call DeleteOwnPackage
    SetErrorLevel 2
    Quit
  ${EndIf}
  Abort $0
FunctionEnd

!macro FailInstall MESSAGE
  Push "${MESSAGE}"
  Call FailInstall
!macroend

; The files of the last attempt that never took their place.
!macro DiscardStaged
  Delete "$INSTDIR\velkora.exe.new"
  Delete "$INSTDIR\WebView2Loader.dll.new"
!macroend

; Puts back the files that were moved aside; the new ones in their place go.
Function RestorePrevious
  ${If} ${FileExists} "$INSTDIR\velkora.exe.old"
    Delete "$INSTDIR\velkora.exe"
    Rename "$INSTDIR\velkora.exe.old" "$INSTDIR\velkora.exe"
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\WebView2Loader.dll.old"
    Delete "$INSTDIR\WebView2Loader.dll"
    Rename "$INSTDIR\WebView2Loader.dll.old" "$INSTDIR\WebView2Loader.dll"
  ${EndIf}
FunctionEnd

; A run that died between moving a file aside and putting the new one in its place left only the
; .old copy: it goes back first. Where the new file did take its place, the .old copy is only a
; leftover, deleted by the install.
!macro RestoreIfMissing NAME
  ${IfNot} ${FileExists} "$INSTDIR\${NAME}"
  ${AndIf} ${FileExists} "$INSTDIR\${NAME}.old"
    Rename "$INSTDIR\${NAME}.old" "$INSTDIR\${NAME}"
  ${EndIf}
!macroend

Function RestoreMovedAside
  !insertmacro RestoreIfMissing "velkora.exe"
  !insertmacro RestoreIfMissing "WebView2Loader.dll"
FunctionEnd

!macro MoveAside NAME
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    Rename "$INSTDIR\${NAME}" "$INSTDIR\${NAME}.old"
  ${EndIf}
!macroend

Section "${PRODUCT}"
  ${If} $Passive == 1
    SetAutoClose true
  ${EndIf}
  ${If} $Installed == 0
    Call CheckNewFolder
    ${If} $0 != ""
      !insertmacro FailInstall $0
    ${EndIf}
    ${If} $MakeFolder == 1
      Call CreateProtectedFolders
      ${If} $0 == 0
        !insertmacro FailInstall "Não foi possível criar a pasta $INSTDIR: nada foi instalado."
      ${EndIf}
    ${EndIf}
  ${EndIf}
  SetOutPath "$INSTDIR"
  Call WaitForRunningCopies
  ${If} $0 == 1
    !insertmacro FailInstall "O ${PRODUCT} continua aberto em $INSTDIR. Feche-o e instale de novo: nada foi alterado."
  ${EndIf}

  ; The new files are written beside the installed ones and only then take their place, so a
  ; failure on the way leaves the installed copy as it was.
  !insertmacro DiscardStaged
  Delete "$INSTDIR\velkora.exe.old"
  Delete "$INSTDIR\WebView2Loader.dll.old"
  ClearErrors
  File "/oname=velkora.exe.new" "${PROGRAM}"
  File "/oname=WebView2Loader.dll.new" "${LOADER}"
  ${If} ${Errors}
    !insertmacro DiscardStaged
    !insertmacro FailInstall "Não foi possível gravar os arquivos do ${PRODUCT} em $INSTDIR: nada foi alterado."
  ${EndIf}
  !insertmacro MoveAside "velkora.exe"
  !insertmacro MoveAside "WebView2Loader.dll"
  Rename "$INSTDIR\velkora.exe.new" "$INSTDIR\velkora.exe"
  Rename "$INSTDIR\WebView2Loader.dll.new" "$INSTDIR\WebView2Loader.dll"
  ${If} ${Errors}
    Call RestorePrevious
    !insertmacro DiscardStaged
    !insertmacro FailInstall "Não foi possível substituir os arquivos do ${PRODUCT} em $INSTDIR: a versão instalada foi mantida."
  ${EndIf}
  Delete "$INSTDIR\velkora.exe.old"
  Delete "$INSTDIR\WebView2Loader.dll.old"

  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\velkora.exe"
  Call CreateUpdateFolder

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\velkora.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  ${GetSize} "$INSTDIR" "/S=0K /G=0" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function .onInstSuccess
  ${If} $Passive == 1
    Call StartVelkora
  ${EndIf}
  Call DeleteOwnPackage
FunctionEnd

Function .onInstFailed
  Call DeleteOwnPackage
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
  StrCpy $Passive 0
FunctionEnd

; Removes only what the setup program wrote. The user's data (%APPDATA%\Velkora, where backup.json
; keeps what reverting the tweaks needs) is never touched, and the folders go only when empty.
; Nothing goes while the installed program runs: it could not be removed afterwards.
Section "Uninstall"
  Call un.WaitForRunningCopies
  ${If} $0 == 1
    Abort "O ${PRODUCT} continua aberto em $INSTDIR. Feche-o e desinstale de novo: nada foi removido."
  ${EndIf}
  Delete "$INSTDIR\velkora.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\velkora.exe.new"
  Delete "$INSTDIR\WebView2Loader.dll.new"
  Delete "$INSTDIR\velkora.exe.old"
  Delete "$INSTDIR\WebView2Loader.dll.old"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  RMDir "$APPDATA\${PRODUCT}\updates"
  RMDir "$APPDATA\${PRODUCT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
