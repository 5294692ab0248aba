/*
 * Reads the driver's settings through an environment lookup. The numeric settings come from the
 * kNumbers table, each parsed, range-checked and stored through a member pointer. TLS is turned on
 * by a CA file, and the PEM contents of that file and of an optional certificate and key pair are
 * read at once. The first bad value stops the reading and comes back as a SettingsError beside the
 * settings read so far. channelKey gives the text that tells channels with different TLS settings
 * apart.
 */
#include "driver_settings.h"

#include <charconv>
#include <limits>
#include <string_view>

#include "platform/whole_file.h"

namespace qel::tcp {

namespace {

// Milliseconds and message sizes are both capped at the int32 maximum.
constexpr int64_t kMaxMilliseconds = std::numeric_limits<int32_t>::max();
// gRPC takes message sizes as int.
constexpr int64_t kMaxMessageBytes = std::numeric_limits<int32_t>::max();
constexpr int64_t kMinMessageBytes = 1024;
// A ping is given 10 s to be answered (docs/network.md); pinging more often than that
// only loads the server.
constexpr int64_t kMinKeepaliveMs = 10000;

// One numeric variable: its name, its allowed range and the DriverSettings member it sets.
struct NumberSetting {
    const char* variable;
    int64_t minimum;
    int64_t maximum;
    int64_t DriverSettings::*field;
};

// A deadline of 0 is allowed and means no limit, but the connect timeout must be at least 1 ms.
constexpr NumberSetting kNumbers[] = {
    {"QELTCP_DEADLINE_MS", 0, kMaxMilliseconds, &DriverSettings::deadlineMs},
    {"QELTCP_CONNECT_TIMEOUT_MS", 1, kMaxMilliseconds, &DriverSettings::connectTimeoutMs},
    {"QELTCP_KEEPALIVE_MS", kMinKeepaliveMs, kMaxMilliseconds, &DriverSettings::keepaliveMs},
    {"QELTCP_MAX_MESSAGE_BYTES", kMinMessageBytes, kMaxMessageBytes,
     &DriverSettings::maxMessageBytes},
};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Reads a TLS file into `pem`; the error names the variable when it cannot be read.
std::optional<SettingsError> readPem(const char* variable, const std::string& file,
                                     std::string& pem) {
    std::string why;
    if (!platform::readWholeFile(file.c_str(), pem, why))
        return SettingsError{7305, variable, file, why};
    // An empty file is refused as well as an unreadable one.
    if (pem.empty()) return SettingsError{7305, variable, file, "the file is empty"};
    return std::nullopt;
}

// An unset variable reads as empty, which readSettings treats as not set.
std::string valueOf(const EnvironmentLookup& lookup, const char* name) {
    const char* value = lookup(name);
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

std::string TlsSettings::channelKey() const {
    if (!enabled) return "plain";
    // The paths and the name decide; the contents were read from them for this session.
    std::string key = "tls";
    // A NUL byte separates the parts, so that different paths cannot give the same key: "a" and
    // "bc" differ from "ab" and "c".
    for (const std::string* part : {&caFile, &certFile, &keyFile, &serverName}) {
        key.push_back('\0');
        key += *part;
    }
    return key;
}

std::optional<int64_t> parseNumberInRange(std::string_view text, int64_t minimum,
                                          int64_t maximum) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value < minimum || value > maximum) return std::nullopt;
    return value;
}

SettingsResult readSettings(const EnvironmentLookup& lookup) {
    SettingsResult result;
    for (const NumberSetting& number : kNumbers) {
        const char* text = lookup(number.variable);
        // An unset or empty variable keeps the member's default.
        if (text == nullptr || text[0] == '\0') continue;  // the default
        const auto value = parseNumberInRange(text, number.minimum, number.maximum);
        if (!value) {
            // The error keeps the variable's name and its text as given, for the inserts.
            result.error = SettingsError{7307, number.variable, text, {}};
            return result;
        }
        result.settings.*number.field = *value;
    }

    TlsSettings& tls = result.settings.tls;
    tls.caFile = valueOf(lookup, "QELTCP_CA_FILE");
    tls.certFile = valueOf(lookup, "QELTCP_CERT_FILE");
    tls.keyFile = valueOf(lookup, "QELTCP_KEY_FILE");
    tls.serverName = valueOf(lookup, "QELTCP_TLS_SERVER_NAME");
    // TLS is on exactly when QELTCP_CA_FILE is set; without it reading stops here and no file is
    // opened.
    tls.enabled = !tls.caFile.empty();
    if (!tls.enabled) return result;
    // A certificate needs its key and the reverse; both may be left out together.
    if (tls.certFile.empty() != tls.keyFile.empty()) {
        const bool certMissing = tls.certFile.empty();
        result.error = SettingsError{7305, certMissing ? "QELTCP_CERT_FILE" : "QELTCP_KEY_FILE",
                                     "(not set)",
                                     certMissing ? "QELTCP_KEY_FILE needs it too"
                                                 : "QELTCP_CERT_FILE needs it too"};
        return result;
    }
    // The files are read in the order CA, certificate, key, and the first failure is the error
    // returned.
    result.error = readPem("QELTCP_CA_FILE", tls.caFile, tls.caPem);
    if (!result.error && !tls.certFile.empty())
        result.error = readPem("QELTCP_CERT_FILE", tls.certFile, tls.certPem);
    if (!result.error && !tls.keyFile.empty())
        result.error = readPem("QELTCP_KEY_FILE", tls.keyFile, tls.keyPem);
    return result;
}

}  // namespace qel::tcp
