// SHA-256 digests (libcrypto) as lower-case hex, for telling a pack's files apart from
// what a player or another pack put in their place.
#pragma once

#include <string>

std::string Sha256OfText(const std::string& bytes);
// The digest of a host file's content; raises EInOutError when it cannot be read.
std::string Sha256OfFile(const std::string& hostPath);
