; Who may change a folder, decided from its security descriptor. The setup program runs elevated
; and Velkora loads code from its own folder, so a folder that anyone but Administrators and
; SYSTEM can write, or whose permissions they can change, is never installed into.
; Needs LogicLib.nsh.

; The rights that let a holder plant, replace or remove what a folder holds, or take it over:
; FILE_ADD_FILE, FILE_ADD_SUBDIRECTORY, FILE_WRITE_EA, FILE_DELETE_CHILD, FILE_WRITE_ATTRIBUTES,
; DELETE, WRITE_DAC, WRITE_OWNER, GENERIC_ALL and GENERIC_WRITE.
!define FOLDER_WRITE_RIGHTS 0x500D0156

; $0: 1 when the account whose SID is at the address $0 is SYSTEM, Administrators or
; TrustedInstaller, or stands for the folder's owner (CREATOR OWNER, OWNER RIGHTS: the owner is
; checked on its own).
Function TrustedSid
  Push $1
  Push $2
  System::Call "advapi32::ConvertSidToStringSidW(p r0, *p .r1) i .r2"
  StrCpy $0 0
  ${If} $2 != 0
    System::Call "kernel32::lstrcpynW(w .r2, p r1, i ${NSIS_MAX_STRLEN})"
    System::Call "kernel32::LocalFree(p r1)"
    ${If} $2 S== "S-1-5-18"
    ${OrIf} $2 S== "S-1-5-32-544"
    ${OrIf} $2 S== "S-1-5-80-956008885-3418522649-1831038044-1850731936-2078116480"
    ${OrIf} $2 S== "S-1-3-0"
    ${OrIf} $2 S== "S-1-3-4"
      StrCpy $0 1
    ${EndIf}
  ${EndIf}
  Pop $2
  Pop $1
FunctionEnd

; $0 in: the address of a security descriptor; out: 1 when someone other than Administrators and
; SYSTEM may write the folder or change its permissions (an owner of another account may always
; change them; no DACL at all lets everyone in), else 0. Every ACE counts, inherited-only ones too:
; they hand their rights to the files written inside. An allowing ACE of a kind not read here
; counts as writable; denying ACEs are not relied upon.
Function DescriptorLetsOthersWrite
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $R0
  StrCpy $R0 $0
  StrCpy $7 1
  System::Call "advapi32::GetSecurityDescriptorOwner(p R0, *p .r1, *i .r2) i .r3"
  ${If} $3 == 0
  ${OrIf} $1 P= 0
    Goto decided
  ${EndIf}
  StrCpy $0 $1
  Call TrustedSid
  ${If} $0 == 0
    Goto decided
  ${EndIf}
  System::Call "advapi32::GetSecurityDescriptorDacl(p R0, *i .r2, *p .r4, *i .r3) i .r5"
  ${If} $5 == 0
  ${OrIf} $2 == 0
  ${OrIf} $4 P= 0
    Goto decided
  ${EndIf}
  ; ACL: revision, padding, size, then the number of ACEs.
  System::Call "*$4(&i1, &i1, &i2, &i2 .r5)"
  StrCpy $6 0
  ${DoWhile} $6 < $5
    System::Call "advapi32::GetAce(p r4, i r6, *p .r1) i .r3"
    ${If} $3 == 0
      Goto decided
    ${EndIf}
    ; ACE header (type, flags, size), then the access mask and, for the plain kinds, the SID.
    System::Call "*$1(&i1 .r2, &i1, &i2, i .r3)"
    ${If} $2 == 0 ; ACCESS_ALLOWED_ACE_TYPE
    ${OrIf} $2 == 9 ; ACCESS_ALLOWED_CALLBACK_ACE_TYPE
      IntOp $3 $3 & ${FOLDER_WRITE_RIGHTS}
      ${If} $3 != 0
        IntPtrOp $0 $1 + 8
        Call TrustedSid
        ${If} $0 == 0
          Goto decided
        ${EndIf}
      ${EndIf}
    ${ElseIf} $2 == 4 ; ACCESS_ALLOWED_COMPOUND_ACE_TYPE
    ${OrIf} $2 == 5 ; ACCESS_ALLOWED_OBJECT_ACE_TYPE
    ${OrIf} $2 == 11 ; ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE
      Goto decided
    ${EndIf}
    IntOp $6 $6 + 1
  ${Loop}
  StrCpy $7 0
  decided:
  StrCpy $0 $7
  Pop $R0
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

; $0 in: a folder's path; out: 1 when it may be changed by others (DescriptorLetsOthersWrite), is
; a link or junction, is no folder or cannot be read; else 0. Read through one handle that does not
; follow a link, so the answer is about the folder itself.
Function FolderLetsOthersWrite
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $4 1
  ; READ_CONTROL | FILE_READ_ATTRIBUTES, shared for everything, FILE_FLAG_BACKUP_SEMANTICS |
  ; FILE_FLAG_OPEN_REPARSE_POINT.
  System::Call "kernel32::CreateFileW(w r0, i 0x20080, i 7, p 0, i 3, i 0x02200000, p 0) p .r1"
  ${If} $1 P= -1
    Goto decided
  ${EndIf}
  ; BY_HANDLE_FILE_INFORMATION starts with the attributes.
  System::Alloc 52
  Pop $2
  System::Call "kernel32::GetFileInformationByHandle(p r1, p r2) i .r3"
  System::Call "*$2(i .r0)"
  System::Free $2
  IntOp $0 $0 & 0x410 ; FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT
  ${If} $3 != 0
  ${AndIf} $0 = 16
    ; SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION
    System::Call "advapi32::GetSecurityInfo(p r1, i 1, i 5, p 0, p 0, p 0, p 0, *p .r2) i .r3"
    ${If} $3 == 0
      StrCpy $0 $2
      Call DescriptorLetsOthersWrite
      StrCpy $4 $0
      System::Call "kernel32::LocalFree(p r2)"
    ${EndIf}
  ${EndIf}
  System::Call "kernel32::CloseHandle(p r1)"
  decided:
  StrCpy $0 $4
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd
