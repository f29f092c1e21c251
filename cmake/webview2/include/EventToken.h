// WebView2.h asks for this spelling; Debian's MinGW-w64 ships the header in lower case.
#include <eventtoken.h>
