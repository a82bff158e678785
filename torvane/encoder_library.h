#pragma once
// What the test tool needs of the encoder library: load it once, tell whether
// it is loaded, and find an entry point by its exported name. The commands are
// written against this so a test can hand them any library.

#include "core/encoder/library.h"

#include <memory>
#include <string>

class EncoderLibrary {
public:
    virtual ~EncoderLibrary() = default;
    // Tries to load; the answer stays the same afterwards.
    virtual bool load() = 0;
    virtual bool isLoaded() const = 0;
    // Null when the library is not loaded or has no such function.
    virtual void* lookup(const char* exportedName) = 0;
};

// The real thing: a library found and loaded by the portable loader.
class LoadedEncoderLibrary final : public EncoderLibrary {
public:
    explicit LoadedEncoderLibrary(std::string baseName) : library_(std::move(baseName)) {}

    bool load() override { return library_.load(); }
    bool isLoaded() const override { return library_.isLoaded(); }
    void* lookup(const char* exportedName) override { return library_.symbol(exportedName); }

    const kd::enc::Library& library() const { return library_; }

private:
    kd::enc::Library library_;
};
