; Who may change a folder, decided from its security descriptor. The setup program runs elevated
; and Velkora loads code from its own folder, so a folder that anyone but Administrators and
; SYSTEM can write, or whose permissions they can change, is never installed into; nor is a folder
; below one that anyone else can rename, replace or re-permit, or below a link.
; Needs LogicLib.nsh (and FileFunc.nsh for FirstUnsafeParent and CreateProtectedFolders).

; The rights that let a holder plant, replace or remove what a folder holds, or take it over:
; FILE_ADD_FILE, FILE_ADD_SUBDIRECTORY, FILE_WRITE_EA, FILE_DELETE_CHILD, FILE_WRITE_ATTRIBUTES,
; DELETE, WRITE_DAC, WRITE_OWNER, GENERIC_ALL and GENERIC_WRITE.
!define FOLDER_WRITE_RIGHTS 0x500D0156

; $0 in: the address of a SID; out: its text ("S-1-5-18"), or "" when it does not convert.
Function SidText
  Push $1
  Push $2
  System::Call "advapi32::ConvertSidToStringSidW(p r0, *p .r1) i .r2"
  StrCpy $0 ""
  ${If} $2 != 0
    System::Call "kernel32::lstrcpynW(w .r0, p r1, i ${NSIS_MAX_STRLEN})"
    System::Call "kernel32::LocalFree(p r1)"
  ${EndIf}
  Pop $2
  Pop $1
FunctionEnd

; $0: 1 when the account whose SID is at the address $0 is SYSTEM, Administrators or
; TrustedInstaller, or stands for the folder's owner (CREATOR OWNER, OWNER RIGHTS: the owner is
; checked on its own). Test builds also take TEST_TRUSTED_OWNER (ParentKeeperSid).
Function TrustedSid
  Call SidText
  ${If} $0 S== "S-1-5-18"
  ${OrIf} $0 S== "S-1-5-32-544"
  ${OrIf} $0 S== "S-1-5-80-956008885-3418522649-1831038044-1850731936-2078116480"
  ${OrIf} $0 S== "S-1-3-0"
  ${OrIf} $0 S== "S-1-3-4"
    StrCpy $0 1
  !ifdef TEST_TRUSTED_OWNER
  ${ElseIf} $0 S== "${TEST_TRUSTED_OWNER}"
    StrCpy $0 1
  !endif
  ${Else}
    StrCpy $0 0
  ${EndIf}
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
; follow a link, so the answer is about the folder itself; the path's own entry first, since Wine
; follows a link even through such a handle.
Function FolderLetsOthersWrite
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $4 1
  System::Call "kernel32::GetFileAttributesW(w r0) i .r1"
  IntOp $1 $1 & 0x410 ; FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT (also for -1)
  ${If} $1 != 16
    Goto decided
  ${EndIf}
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

; The folders above the install folder. A holder of one of these rights over such a folder may
; rename it, or the folder below it, and put a folder of their own in its place: DELETE, WRITE_DAC,
; WRITE_OWNER, FILE_DELETE_CHILD and GENERIC_ALL. Adding files or folders (which every user may do
; in C:\) is none of them.
!define PARENT_REPLACE_RIGHTS 0x100D0040

; $0 in: the address of a SID; $1 in: 1 for an ACE's SID, 0 for the owner. $0 out: 1 when that
; account may hold a folder above the install folder: SYSTEM, Administrators, TrustedInstaller, and
; in an ACE OWNER RIGHTS (the owner, checked on its own). Tests under Wine, where every folder reads
; as owned by Wine's own user, build their setup programs with TEST_TRUSTED_OWNER set to that user;
; the published one has no such define.
Function ParentKeeperSid
  Call SidText
  ${If} $0 S== "S-1-5-18"
  ${OrIf} $0 S== "S-1-5-32-544"
  ${OrIf} $0 S== "S-1-5-80-956008885-3418522649-1831038044-1850731936-2078116480"
    StrCpy $0 1
  ${ElseIf} $0 S== "S-1-3-4"
  ${AndIf} $1 == 1
    StrCpy $0 1
  !ifdef TEST_TRUSTED_OWNER
  ${ElseIf} $0 S== "${TEST_TRUSTED_OWNER}"
    StrCpy $0 1
  !endif
  ${Else}
    StrCpy $0 0
  ${EndIf}
FunctionEnd

; $0 in: the address of a security descriptor; out: 1 when someone other than SYSTEM,
; Administrators and TrustedInstaller owns the folder or holds PARENT_REPLACE_RIGHTS on the folder
; itself (no DACL at all lets everyone in), else 0. Inherit-only ACEs are about the folders below,
; which are judged on their own; denying ACEs are not relied upon; an allowing ACE of a kind not
; read here counts against the folder.
Function DescriptorLetsOthersReplace
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $R0
  Push $R1
  StrCpy $R0 $0
  StrCpy $7 1
  System::Call "advapi32::GetSecurityDescriptorOwner(p R0, *p .r1, *i .r2) i .r3"
  ${If} $3 == 0
  ${OrIf} $1 P= 0
    Goto decided
  ${EndIf}
  StrCpy $0 $1
  StrCpy $1 0
  Call ParentKeeperSid
  ${If} $0 == 0
    Goto decided
  ${EndIf}
  System::Call "advapi32::GetSecurityDescriptorDacl(p R0, *i .r2, *p .r4, *i .r3) i .r5"
  ${If} $5 == 0
  ${OrIf} $2 == 0
  ${OrIf} $4 P= 0
    Goto decided
  ${EndIf}
  System::Call "*$4(&i1, &i1, &i2, &i2 .r5)"
  StrCpy $6 0
  ${DoWhile} $6 < $5
    System::Call "advapi32::GetAce(p r4, i r6, *p .r1) i .r3"
    ${If} $3 == 0
      Goto decided
    ${EndIf}
    ; ACE header (type, flags, size), then the access mask and, for the plain kinds, the SID.
    System::Call "*$1(&i1 .r2, &i1 .r3, &i2, i .R1)"
    IntOp $3 $3 & 0x08 ; INHERIT_ONLY_ACE
    ${If} $3 == 0
      ${If} $2 == 0 ; ACCESS_ALLOWED_ACE_TYPE
      ${OrIf} $2 == 9 ; ACCESS_ALLOWED_CALLBACK_ACE_TYPE
        IntOp $3 $R1 & ${PARENT_REPLACE_RIGHTS}
        ${If} $3 != 0
          IntPtrOp $0 $1 + 8
          Push $1
          StrCpy $1 1
          Call ParentKeeperSid
          Pop $1
          ${If} $0 == 0
            Goto decided
          ${EndIf}
        ${EndIf}
      ${ElseIf} $2 == 4 ; ACCESS_ALLOWED_COMPOUND_ACE_TYPE
      ${OrIf} $2 == 5 ; ACCESS_ALLOWED_OBJECT_ACE_TYPE
      ${OrIf} $2 == 11 ; ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE
        Goto decided
      ${EndIf}
    ${EndIf}
    IntOp $6 $6 + 1
  ${Loop}
  StrCpy $7 0
  decided:
  StrCpy $0 $7
  Pop $R1
  Pop $R0
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

; $0 in: a folder above the install folder, "X:\" for a drive's root; out: 0 when it is a plain
; folder that only SYSTEM, Administrators and TrustedInstaller can rename, replace or re-permit
; (DescriptorLetsOthersReplace), 1 when others can, 2 when it is a link, a junction or no folder,
; 3 when it cannot be read.
Function ParentFolderProblem
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $4 3
  ; The path's own entry: where the system follows a link even through a handle opened on the link
  ; itself (Wine), only this shows it. A drive's root is no link (Wine shows its drive letters as
  ; links to Unix folders).
  StrLen $1 $0
  StrCpy $2 $0 "" 1
  ${If} $1 != 3
  ${OrIf} $2 != ":\"
    System::Call "kernel32::GetFileAttributesW(w r0) i .r1"
    ${If} $1 = -1
      Goto decided
    ${EndIf}
    IntOp $1 $1 & 0x410 ; FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT
    ${If} $1 != 16
      StrCpy $4 2
      Goto decided
    ${EndIf}
  ${EndIf}
  ; Then one handle that does not follow a link, as FolderLetsOthersWrite opens it.
  System::Call "kernel32::CreateFileW(w r0, i 0x20080, i 7, p 0, i 3, i 0x02200000, p 0) p .r1"
  ${If} $1 P= -1
    Goto decided
  ${EndIf}
  System::Alloc 52
  Pop $2
  System::Call "kernel32::GetFileInformationByHandle(p r1, p r2) i .r3"
  System::Call "*$2(i .r0)"
  System::Free $2
  IntOp $0 $0 & 0x410
  ${If} $3 == 0
    StrCpy $4 3
  ${ElseIf} $0 != 16
    StrCpy $4 2
  ${Else}
    System::Call "advapi32::GetSecurityInfo(p r1, i 1, i 5, p 0, p 0, p 0, p 0, *p .r2) i .r3"
    ${If} $3 == 0
      StrCpy $0 $2
      Call DescriptorLetsOthersReplace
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

; $0 in: an install folder; out: $0 the first problem (ParentFolderProblem) of the existing folders
; above it, nearest first, up to the drive's root, or 0 when there is none, or 4 when the folder is
; not on a drive (X:\...); $1 the folder concerned. Folders that do not exist yet are skipped: the
; setup program creates them itself. The path is taken as the system resolves it (. and .., / for
; \), so the folders checked are those the install folder is made in. Needs FileFunc.nsh.
Function FirstUnsafeParent
  Push $2
  Push $3
  Push $4
  StrCpy $1 $0
  StrCpy $4 4
  System::Call "kernel32::GetFullPathNameW(w r0, i ${NSIS_MAX_STRLEN}, w .r2, p 0) i .r3"
  ${If} $3 = 0
  ${OrIf} $3 >= ${NSIS_MAX_STRLEN}
    Goto decided
  ${EndIf}
  StrCpy $3 $2 2 1
  ${If} $3 != ":\"
    Goto decided
  ${EndIf}
  StrCpy $1 $2
  StrCpy $4 0
  ${Do}
    StrCpy $3 $1 "" -1
    ${If} $3 == "\"
      StrCpy $1 $1 -1
    ${EndIf}
    StrLen $3 $1
    ${If} $3 <= 2
      ${ExitDo} ; the root was the last
    ${EndIf}
    ${GetParent} $1 $1
    StrLen $3 $1
    ${If} $3 = 2
      StrCpy $1 "$1\"
    ${EndIf}
    System::Call "kernel32::GetFileAttributesW(w r1) i .r3 ?e"
    Pop $2
    ${If} $3 = -1
    ${AndIf} $2 = 2 ; ERROR_FILE_NOT_FOUND
      ${Continue}
    ${EndIf}
    ${If} $3 = -1
    ${AndIf} $2 = 3 ; ERROR_PATH_NOT_FOUND
      ${Continue}
    ${EndIf}
    StrCpy $0 $1
    Call ParentFolderProblem
    StrCpy $4 $0
  ${LoopUntil} $4 != 0
  decided:
  StrCpy $0 $4
  Pop $4
  Pop $3
  Pop $2
FunctionEnd

; A folder that the setup program creates: Administrators and SYSTEM change it, Users read and run
; it, nothing is inherited from above (outside Program Files, C:\ lets every user change
; subfolders).
!define INSTALL_FOLDER_RIGHTS "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"

; $0 in: a security descriptor in SDDL; out: SECURITY_ATTRIBUTES that carry it, or 0. Freed with
; FreeSecurityAttributes.
Function MakeSecurityAttributes
  Push $1
  Push $2
  System::Call "advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w r0, i 1, *p .r1, p 0) i .r2"
  StrCpy $0 0
  ${If} $2 != 0
    ; nLength, padding, lpSecurityDescriptor, bInheritHandle, padding
    System::Call "*(i 24, i 0, p r1, i 0, i 0) p .r0"
  ${EndIf}
  Pop $2
  Pop $1
FunctionEnd

Function FreeSecurityAttributes
  Push $1
  ${If} $0 P<> 0
    System::Call "*$0(i, i, p .r1)"
    System::Call "kernel32::LocalFree(p r1)"
    System::Free $0
  ${EndIf}
  Pop $1
FunctionEnd

; Creates $INSTDIR and every folder missing above it with INSTALL_FOLDER_RIGHTS, in the path as the
; system resolves it. $0: 1 when this program made each of them itself, and the folders that
; already stood above them passed FirstUnsafeParent once the walk had found them; else 0, and
; nothing more is made. $INSTDIR is always made here: one that stands already, or any folder that
; appears meanwhile, was made by someone else and fails.
Function CreateProtectedFolders
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $4 0
  StrCpy $3 0
  StrCpy $2 0
  StrCpy $0 $INSTDIR
  System::Call "kernel32::GetFullPathNameW(w r0, i ${NSIS_MAX_STRLEN}, w .r1, p 0) i .r0"
  ${If} $0 = 0
  ${OrIf} $0 >= ${NSIS_MAX_STRLEN}
    Goto done
  ${EndIf}
  StrCpy $0 $1 "" -1
  ${If} $0 == "\"
    StrCpy $1 $1 -1
  ${EndIf}
  ${Do}
    Push $1
    IntOp $2 $2 + 1
    ${GetParent} $1 $1
    ${If} $1 == ""
    ${OrIf} ${FileExists} "$1\*.*"
      ${ExitDo}
    ${EndIf}
  ${Loop}
  ; The folders that stand above: checked now, whether or not they stood at the earlier checks.
  StrCpy $0 $INSTDIR
  Call FirstUnsafeParent
  ${If} $0 != 0
    Goto done
  ${EndIf}
  StrCpy $0 "${INSTALL_FOLDER_RIGHTS}"
  Call MakeSecurityAttributes
  StrCpy $3 $0
  ${If} $3 P<> 0
    StrCpy $4 1
  ${EndIf}
  done:
  ${DoWhile} $2 > 0
    Pop $1
    IntOp $2 $2 - 1
    ${If} $4 == 1
      System::Call "kernel32::CreateDirectoryW(w r1, p r3) i .r0"
      ${If} $0 == 0
        StrCpy $4 0
      ${EndIf}
    ${EndIf}
  ${Loop}
  ${If} $3 P<> 0
    StrCpy $0 $3
    Call FreeSecurityAttributes
  ${EndIf}
  StrCpy $0 $4
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd
