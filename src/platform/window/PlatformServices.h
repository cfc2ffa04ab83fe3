#pragma once

#include <QString>

// What the program asks of the desktop: the simple beep, opening an address in the user's
// browser or mail program, and showing a help topic. The application holds one of these; tests
// put in one that records the requests.
class PlatformServices {
  public:
    virtual ~PlatformServices() = default;
    virtual void Beep();
    // Returns whether something took the request; the program reports no failure to open.
    virtual bool OpenUrl(const QString& url);
    // Returns whether a viewer could be started for the help file.
    virtual bool ShowHelp(const QString& helpFile, unsigned topic);
};
