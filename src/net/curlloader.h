// libcurl is not among the libraries the program file needs: loading it and
// its own dependencies (TLS, LDAP, SSH, Kerberos...) is a good part of the
// time an exec takes, and the start-up needs no network until its first
// request. The libcurl functions the program calls are defined here, under
// their own names and with curl.h's declarations; the first call loads the
// library (its soname, the one the build compiled against) and resolves them.
// StartLoadingCurl does the loading ahead on a thread of its own, and a call
// made meanwhile waits for it.
#pragma once

#include <string>

// Loads libcurl on a background thread; does nothing once the loading has
// started. FinishLoadingCurl joins the thread.
void StartLoadingCurl();
// Waits until the loading StartLoadingCurl began has ended. The program calls
// it before it returns from main: the process's exit handlers (OpenSSL's own
// clean-up among them) must not run while the loading thread is still setting
// TLS up, or that thread spins on freed locks and the exit waits for it.
void FinishLoadingCurl();

// The file name the library is loaded under ("libcurl.so.4").
std::string CurlLibraryName();
