; Runs the setup program's folder-rights decisions over the cases of a text file, one a line:
;   sddl <descriptor>   the install folder's decision for a security descriptor
;   null <owner SID>    the same for a descriptor with that owner and no DACL at all (SDDL's
;                       NO_ACCESS_CONTROL, which Wine reads as an empty DACL instead)
;   folder <path>       the install folder's decision for a folder as the setup program reads it
;   above-sddl <descriptor>, above-null <owner SID>
;                       the decision for a folder above the install folder
;   above <path>        the walk over the folders above an install folder
;   create <path>       the making of a new install folder (CreateProtectedFolders): 1 when it
;                       and the folders missing above it were made, 0 when not
; and writes one answer a line: for the install folder's, 1 when others can write, 0 when only
; Administrators and SYSTEM can; for the folders above, 1 when others can rename, replace or
; re-permit, 0 when they cannot; for the walk, the first problem and the folder concerned
; (FirstUnsafeParent), or 0; "unreadable" when the descriptor does not convert. Built with the test's
; TEST_TRUSTED_OWNER. Started as  probe.exe /IN=cases /OUT=answers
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
    ; The keyword, up to the first space, and the rest.
    StrCpy $R6 ""
    StrCpy $R7 ""
    StrCpy $1 0
    ${Do}
      StrCpy $2 $R5 1 $1
      ${If} $2 == " "
      ${OrIf} $2 == ""
        StrCpy $R6 $R5 $1
        IntOp $1 $1 + 1
        StrCpy $R7 $R5 "" $1
        ${ExitDo}
      ${EndIf}
      IntOp $1 $1 + 1
    ${Loop}
    ${If} $R6 == "sddl"
    ${OrIf} $R6 == "above-sddl"
      System::Call "advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w R7, i 1, *p .R8, p 0) i .r1"
      ${If} $1 == 0
        StrCpy $0 "unreadable"
      ${Else}
        StrCpy $0 $R8
        ${If} $R6 == "sddl"
          Call DescriptorLetsOthersWrite
        ${Else}
          Call DescriptorLetsOthersReplace
        ${EndIf}
        System::Call "kernel32::LocalFree(p R8)"
      ${EndIf}
    ${ElseIf} $R6 == "null"
    ${OrIf} $R6 == "above-null"
      ; SECURITY_DESCRIPTOR in its absolute form: 40 bytes.
      System::Alloc 40
      Pop $R8
      System::Call "advapi32::ConvertStringSidToSidW(w R7, *p .r2) i .r1"
      System::Call "advapi32::InitializeSecurityDescriptor(p R8, i 1)"
      System::Call "advapi32::SetSecurityDescriptorOwner(p R8, p r2, i 0)"
      System::Call "advapi32::SetSecurityDescriptorDacl(p R8, i 1, p 0, i 0)"
      StrCpy $0 $R8
      ${If} $R6 == "null"
        Call DescriptorLetsOthersWrite
      ${Else}
        Call DescriptorLetsOthersReplace
      ${EndIf}
      System::Call "kernel32::LocalFree(p r2)"
      System::Free $R8
    ${ElseIf} $R6 == "create"
      StrCpy $INSTDIR $R7
      Call CreateProtectedFolders
    ${ElseIf} $R6 == "above"
      StrCpy $0 $R7
      Call FirstUnsafeParent
      ${If} $0 != 0
        StrCpy $0 "$0 $1"
      ${EndIf}
    ${Else}
      StrCpy $0 $R7
      Call FolderLetsOthersWrite
    ${EndIf}
    FileWrite $R4 "$0$\n"
  ${Loop}
  FileClose $R3
  FileClose $R4
SectionEnd
