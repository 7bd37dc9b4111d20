#pragma once
// The --ocr mode runs in the reader program, which holds the readers: the
// zelko executable hands its whole command line over to it.
namespace zelko::Reader {

// Replaces this process with <bin>/../libexec/zelko/zelko-read and the same
// arguments. Returns only when that fails, after saying why on standard
// error; the caller then ends with status 1.
void execute(char** argv);

}  // namespace zelko::Reader
