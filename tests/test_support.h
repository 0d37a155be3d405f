// Small helpers shared by the tests: temporary folders, captured standard output.
#ifndef KEZ_TEST_SUPPORT_H
#define KEZ_TEST_SUPPORT_H

#include <string>

// A fresh folder under /tmp, removed with everything in it when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_text_file(const std::string &path, const std::string &content);
std::string read_text_file(const std::string &path);

// Sends everything written to file descriptor 1 into a buffer until take() is called.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;
    // Restores the real standard output and returns what was written meanwhile.
    std::string take();

private:
    int saved_fd_ = -1;
    std::string file_;
};

#endif
