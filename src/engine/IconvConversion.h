#pragma once

#include "CString.h"

#include <iconv.h>
#include <cerrno>

// An open iconv conversion between two encodings, closed when it goes.
class IconvConversion {
  public:
    IconvConversion(const CString& to, const CString& from)
        : m_handle(::iconv_open(to.c_str(), from.c_str())), m_cause(Valid() ? 0 : errno) {}
    ~IconvConversion() {
        if (Valid()) {
            ::iconv_close(m_handle);
        }
    }
    IconvConversion(const IconvConversion&) = delete;
    IconvConversion& operator=(const IconvConversion&) = delete;

    bool Valid() const { return m_handle != reinterpret_cast<iconv_t>(-1); }
    int Cause() const { return m_cause; }  // why it did not open
    iconv_t Handle() const { return m_handle; }

  private:
    iconv_t m_handle;
    int m_cause;
};
