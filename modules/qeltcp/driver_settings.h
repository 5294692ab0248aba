// The driver's settings, read from the environment when a session first uses the driver.
// docs/network.md lists them with their defaults.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qel::tcp {

// Where a setting comes from: the environment in the driver, a table in the tests.
using EnvironmentLookup = std::function<const char*(const char* name)>;

struct TlsSettings {
    bool enabled = false;  // QELTCP_CA_FILE set
    std::string caFile, certFile, keyFile;
    std::string caPem, certPem, keyPem;  // the files' contents
    std::string serverName;              // QELTCP_TLS_SERVER_NAME, empty: the target's host

    // Two sessions with equal keys can share one channel to a target.
    std::string channelKey() const;
};

struct DriverSettings {
    int64_t deadlineMs = 0;  // per call and per end of a unit of work; 0: none
    int64_t connectTimeoutMs = 10000;
    int64_t keepaliveMs = 30000;
    int64_t maxMessageBytes = 64 * 1024 * 1024;
    TlsSettings tls;
};

// Why the settings cannot be used: reason 7307 (variable, value) or 7305 (variable, file, why).
struct SettingsError {
    int32_t reason = 0;
    std::string variable, value, why;
};

struct SettingsResult {
    DriverSettings settings;
    std::optional<SettingsError> error;
};

SettingsResult readSettings(const EnvironmentLookup& lookup);

// A whole decimal number in [minimum, maximum] (blanks around it allowed), or nothing.
std::optional<int64_t> parseNumberInRange(std::string_view text, int64_t minimum,
                                          int64_t maximum);

}  // namespace qel::tcp
