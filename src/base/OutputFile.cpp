/*
 * Checks and writes files at paths the user chose, turning system errors into Fail messages. The
 * check makes nothing and the write makes no folders, so the folder must already be there.
 */
#include "base/OutputFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>

#include "base/Descriptor.h"
#include "base/Fail.h"

namespace zelko::OutputFile {

namespace fs = std::filesystem;

void checkFolder(const std::string& path) {
    const fs::path folder = fs::path(path).parent_path();
    // A bare file name goes to the working folder, which exists.
    if (folder.empty()) return;
    std::error_code error;
    // With the error_code overload a missing folder comes back as a status, so the caller sees
    // Fail and no filesystem_error.
    const fs::file_status status = fs::status(folder, error);
    if (!fs::exists(status)) throw Fail("the folder " + folder.string() + " does not exist");
    if (!fs::is_directory(status)) throw Fail(folder.string() + " is not a folder");
}

void write(const std::string& path, std::string_view bytes) {
    // The umask narrows 0666: with 022 a new file gets 0644.
    const Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0 || !writeAll(file.get(), bytes.data(), bytes.size()))
        throw Fail("cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace zelko::OutputFile
