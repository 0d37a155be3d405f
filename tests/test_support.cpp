/*
 * Gives tests scratch folders, whole-file reads and writes, and capture of standard output.
 * Capture swaps descriptor 1 for a temporary file, and take() swaps it back, then reads and
 * deletes that file.
 */
#include "test_support.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

TempDir::TempDir()
{
    char pattern[] = "/tmp/kez-test-XXXXXX";
    const char *made = mkdtemp(pattern);
    path_ = made ? made : "";
}

TempDir::~TempDir()
{
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

void write_text_file(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string read_text_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

StdoutCapture::StdoutCapture()
{
    char pattern[] = "/tmp/kez-stdout-XXXXXX";
    int fd = mkstemp(pattern);
    file_ = pattern;
    // Text buffered earlier must reach the real output before the switch, or it would land in the
    // capture.
    fflush(stdout);
    saved_fd_ = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    close(fd);
}

StdoutCapture::~StdoutCapture() { take(); }

std::string StdoutCapture::take()
{
    if (saved_fd_ < 0)
        return {};
    fflush(stdout);
    dup2(saved_fd_, STDOUT_FILENO);
    close(saved_fd_);
    // Marks the capture as finished, so a later take(), including the destructor's, returns an
    // empty string.
    saved_fd_ = -1;
    std::string text = read_text_file(file_);
    unlink(file_.c_str());
    return text;
}
