#pragma once
// A fresh self-signed certificate for the simulator, written as PEM files.

#include <string>

namespace pmssim {

// `names` is a subjectAltName list such as "IP:127.0.0.1,DNS:localhost".
// Returns an empty text on success, else what went wrong.
std::string makeSelfSigned(const std::string& certPath, const std::string& keyPath, const std::string& names);

} // namespace pmssim
