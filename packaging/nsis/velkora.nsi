; Velkora's setup program: installs the Windows build, replaces an installed copy in place (an
; update) and carries the uninstaller. Built by the velkora_setup target of the Windows build with
;   makensis -DVERSION=x.y.z -DPROGRAM=velkora.exe -DLOADER=WebView2Loader.dll -DICON=icon.ico
;            -DOUTFILE=setup.exe velkora.nsi
; Switches: /S silent (no window at all), /P passive (shows its progress, asks nothing, starts
; Velkora again at the end: the updater ended it), /D=folder the install folder (last argument).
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

!define PRODUCT "Velkora"
!define PUBLISHER "Velkora"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velkora"
!define UNINSTALLER "uninstall.exe"
; The WebView2 Runtime's client key, where its installer records its version ("pv").
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
; How long the setup program waits for a running copy to end, in tenths of a second.
!define WAIT_TENTHS 100

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; Over an installed copy the folder is that copy's: an update replaces it in place.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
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

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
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

; $0: how many processes run $INSTDIR\velkora.exe.
Function CountRunningCopies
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

; The updater starts this program and ends at once: its copy may still be ending.
Function WaitForRunningCopies
  Push $0
  Push $R0
  retry:
  StrCpy $R0 0
  ${Do}
    Call CountRunningCopies
    ${If} $0 == 0
      Pop $R0
      Pop $0
      Return
    ${EndIf}
    ${If} $R0 == 1
      DetailPrint "Aguardando o ${PRODUCT} fechar..."
    ${EndIf}
    Sleep 100
    IntOp $R0 $R0 + 1
  ${LoopUntil} $R0 >= ${WAIT_TENTHS}
  ${If} $Passive == 0
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "O ${PRODUCT} está aberto. Feche-o e clique em Repetir para continuar a instalação." /SD IDCANCEL IDRETRY retry
  ${EndIf}
  Abort "O ${PRODUCT} continua aberto em $INSTDIR. Feche-o e instale de novo: nada foi alterado."
FunctionEnd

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

!macro MoveAside NAME
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    Rename "$INSTDIR\${NAME}" "$INSTDIR\${NAME}.old"
  ${EndIf}
!macroend

Section "${PRODUCT}"
  ${If} $Passive == 1
    SetAutoClose true
  ${EndIf}
  SetOutPath "$INSTDIR"
  Call WaitForRunningCopies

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
    Abort "Não foi possível gravar os arquivos do ${PRODUCT} em $INSTDIR: nada foi alterado."
  ${EndIf}
  !insertmacro MoveAside "velkora.exe"
  !insertmacro MoveAside "WebView2Loader.dll"
  Rename "$INSTDIR\velkora.exe.new" "$INSTDIR\velkora.exe"
  Rename "$INSTDIR\WebView2Loader.dll.new" "$INSTDIR\WebView2Loader.dll"
  ${If} ${Errors}
    Call RestorePrevious
    !insertmacro DiscardStaged
    Abort "Não foi possível substituir os arquivos do ${PRODUCT} em $INSTDIR: a versão instalada foi mantida."
  ${EndIf}
  Delete "$INSTDIR\velkora.exe.old"
  Delete "$INSTDIR\WebView2Loader.dll.old"

  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\velkora.exe"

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
    Exec '"$INSTDIR\velkora.exe"'
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

; Removes only what the setup program wrote. The user's data (%APPDATA%\Velkora, where backup.json
; keeps what reverting the tweaks needs) is never touched, and the folder goes only when empty.
Section "Uninstall"
  Delete "$INSTDIR\velkora.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
