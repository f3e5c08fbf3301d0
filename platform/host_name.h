// The name of the host the program runs on. A practice directory may be shared by several
// hosts (a network drive), where process ids mean something only on the host that gave
// them: the lock file and the temporaries' names carry the host beside the process id.
#pragma once
#include <string>

// The host's name as the system gives it, at most 64 bytes, with every byte that is no
// printable ASCII or is a blank replaced by '?': one word that a file holds and a line
// shows. Never empty.
const std::string& HostName();
// The host's name as it stands in a file name: letters, digits and '-' kept, every other
// byte (the dots of a domain among them) made '_'. Never empty, and never holds a dot, so
// a name's extension ends before it.
const std::string& HostNameInFileNames();
