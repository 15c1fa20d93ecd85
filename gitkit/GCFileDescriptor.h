#pragma once

#include <unistd.h>

#include <utility>

/// Closes a file descriptor when it goes; a negative one (a failed open) is none.
class GCFileDescriptor {
public:
    explicit GCFileDescriptor(int descriptor = -1)
        : m_descriptor(descriptor)
    {
    }
    ~GCFileDescriptor()
    {
        if (m_descriptor >= 0)
            close(m_descriptor);
    }
    GCFileDescriptor(GCFileDescriptor&& other) noexcept
        : m_descriptor(std::exchange(other.m_descriptor, -1))
    {
    }
    GCFileDescriptor& operator=(GCFileDescriptor&& other) noexcept
    {
        std::swap(m_descriptor, other.m_descriptor);
        return *this;
    }
    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};
