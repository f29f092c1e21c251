; Runs the setup program's folder-rights decision over the cases of a text file, one a line:
;   sddl <descriptor>   the decision for a security descriptor
;   null <owner SID>    a descriptor with that owner and no DACL at all (SDDL's NO_ACCESS_CONTROL,
;                       which Wine reads as an empty DACL instead)
;   folder <path>       the decision for a folder as the setup program reads it (through a handle)
; and writes one answer a line: 1 when others can write, 0 when only Administrators and SYSTEM can,
; "unreadable" when the descriptor does not convert. Started as  probe.exe /IN=cases /OUT=answers
Unicode true
Target amd64-unicode
RequestExecutionLevel admin
SilentInstall silent
Name "folder rights probe"
OutFile "${OUTFILE}"

!include LogicLib.nsh
!include FileFunc.nsh
!addincludedir "${RIGHTS_DIR}"
!include folder_rights.nsh

!macro TrimLineEnd VAR
  ${Do}
    StrCpy $R9 ${VAR} 1 -1
    ${If} $R9 != "$\r"
    ${AndIf} $R9 != "$\n"
      ${ExitDo}
    ${EndIf}
    StrCpy ${VAR} ${VAR} -1
  ${Loop}
!macroend

Section
  ${GetParameters} $R0
  ${GetOptions} $R0 "/IN=" $R1
  ${GetOptions} $R0 "/OUT=" $R2
  ClearErrors
  FileOpen $R3 $R1 r
  FileOpen $R4 $R2 w
  ${If} ${Errors}
    SetErrorLevel 3
    Quit
  ${EndIf}
  ${Do}
    ClearErrors
    FileRead $R3 $R5
    ${If} ${Errors}
      ${ExitDo}
    ${EndIf}
    !insertmacro TrimLineEnd $R5
    StrCpy $R6 $R5 5
    StrCpy $R7 $R5 "" 5
    ${If} $R6 == "sddl "
      System::Call "advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w R7, i 1, *p .R8, p 0) i .r1"
      ${If} $1 == 0
        StrCpy $0 "unreadable"
      ${Else}
        StrCpy $0 $R8
        Call DescriptorLetsOthersWrite
        System::Call "kernel32::LocalFree(p R8)"
      ${EndIf}
    ${ElseIf} $R6 == "null "
      ; SECURITY_DESCRIPTOR in its absolute form: 40 bytes.
      System::Alloc 40
      Pop $R8
      System::Call "advapi32::ConvertStringSidToSidW(w R7, *p .r2) i .r1"
      System::Call "advapi32::InitializeSecurityDescriptor(p R8, i 1)"
      System::Call "advapi32::SetSecurityDescriptorOwner(p R8, p r2, i 0)"
      System::Call "advapi32::SetSecurityDescriptorDacl(p R8, i 1, p 0, i 0)"
      StrCpy $0 $R8
      Call DescriptorLetsOthersWrite
      System::Call "kernel32::LocalFree(p r2)"
      System::Free $R8
    ${Else}
      StrCpy $0 $R5 "" 7
      Call FolderLetsOthersWrite
    ${EndIf}
    FileWrite $R4 "$0$\n"
  ${Loop}
  FileClose $R3
  FileClose $R4
SectionEnd
