#pragma once

#include <QLocale>

namespace tandril::testing {

// Sets the application's default locale for one test and puts the old one back.
class LocaleOverride {
public:
    explicit LocaleOverride(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleOverride() { QLocale::setDefault(previous_); }
    LocaleOverride(const LocaleOverride&) = delete;
    LocaleOverride& operator=(const LocaleOverride&) = delete;

private:
    QLocale previous_;
};

} // namespace tandril::testing
