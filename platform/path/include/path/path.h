// The small outside library "path": its function (ordinal 1) fills a
// caller's 260-byte buffer with the module directory of the module that calls
// it (the control's shared library, or a program), as GBK text ending in the
// native separator. The environment variable KVQ_MODULE_DIR overrides the
// directory (a separator is appended when missing), so hosts and tests can
// place config.ini and the log.
//
// A module installed from the packages (in /usr/lib/kvq/) gets the system's
// configuration folder (/etc/kvq/) as its module directory, and its logs go
// to a folder the running user may write (path/layout.h); PathGetLogDir
// answers that folder, and the module directory everywhere else.
//
// The caller is found from the return address, so call the function directly
// from the module whose directory is wanted (not through a wrapper in another
// module, and not as a tail call). The native directory (UTF-8, as is
// KVQ_MODULE_DIR) is converted to GBK; a name GBK cannot hold fails rather
// than yield a directory that does not exist.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define KVQ_PATH_BUFFER_SIZE 260

// Returns 0 on success; -1 when the directory cannot be found or does not fit
// in 260 bytes with its terminating NUL (the buffer is then an empty text).
int PathGetModuleDir(char* buffer);

// The folder for the caller's logs, as above; an installed module's folder is
// created when missing and kept closed to others (root's 0750 with group adm,
// a user's 0700). -1 when there is none (or it cannot be created).
int PathGetLogDir(char* buffer);

#ifdef __cplusplus
}
#endif
