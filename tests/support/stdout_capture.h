// Captures what the process writes to its standard output (fd 1) while the object lives.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

class StdoutCapture {
  public:
    StdoutCapture() {
        fflush(stdout);
        char path[] = "/tmp/quorvan-stdout-XXXXXX";
        file_ = mkstemp(path);
        unlink(path);
        saved_ = dup(STDOUT_FILENO);
        dup2(file_, STDOUT_FILENO);
    }
    ~StdoutCapture() {
        Restore();
        close(file_);
    }

    // Everything written so far; ends the capture.
    std::string Text() {
        Restore();
        std::string text;
        char buffer[4096];
        lseek(file_, 0, SEEK_SET);
        for (ssize_t n; (n = read(file_, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }

  private:
    void Restore() {
        if (saved_ < 0) return;
        fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
    }
    int file_ = -1;
    int saved_ = -1;
};
