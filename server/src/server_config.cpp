/*
 * Reads configuration text line by line into a ServerConfig. Each line loses its '#' comment and
 * surrounding blanks, is split at its first '=', and is handed to applySetting, which checks the
 * key and the value. The first error stops reading and gets an origin:line prefix; settings
 * applied before it stay in config. completeConfig then checks how the settings combine and fills
 * in the server id, using isLoopbackAddress to decide whether plain text is allowed.
 */
#include "server_config.h"

#include <charconv>

#include "platform/whole_file.h"
#include "server_names.h"

namespace qel::server {

namespace {

std::string_view trimmed(std::string_view text) {
    // Carriage returns are trimmed too, so files with CRLF line ends read the same; an all-blank
    // line gives an empty view.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

template <typename Number>
bool parseNumber(std::string_view text, Number min, Number max, Number& out) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars must consume the whole text and the bounds are inclusive. For drain-seconds,
    // "12x" and "" fail, "3600" passes and "3601" fails.
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max)
        return false;
    out = value;
    return true;
}

// Applies one key; an error text without the place when the key or value is bad.
std::string applySetting(std::string_view key, std::string_view value, ServerConfig& config) {
    const auto needsValue = [&]() -> std::string {
        return value.empty() ? "key '" + std::string(key) + "' needs a value" : std::string();
    };
    // Each text key needs a non-empty value. A repeated key replaces the earlier value, except
    // module-dir, which appends.
    if (key == "listen" || key == "server-id" || key == "module-dir" || key == "tls-cert" ||
        key == "tls-key" || key == "client-ca") {
        if (std::string missing = needsValue(); !missing.empty()) return missing;
        const std::string text(value);
        if (key == "listen") config.listen = text;
        if (key == "server-id") config.serverId = text;
        if (key == "module-dir") config.moduleDirectories.push_back(text);
        if (key == "tls-cert") config.tlsCertificate = text;
        if (key == "tls-key") config.tlsKey = text;
        if (key == "client-ca") config.clientCa = text;
        return {};
    }
    if (key == "allow-plaintext") {
        if (value == "yes") config.allowPlaintext = true;
        else if (value == "no") config.allowPlaintext = false;
        else return "allow-plaintext takes yes or no, not '" + std::string(value) + "'";
        return {};
    }
    if (key == "log-level") {
        const auto level = parseLogLevel(value);
        if (!level)
            return "log-level takes error, warning, info or debug, not '" + std::string(value) + "'";
        config.logLevel = *level;
        return {};
    }
    if (key == "drain-seconds") {
        // Number is deduced as int from the bounds and drainSeconds.
        if (!parseNumber(value, 0, 3600, config.drainSeconds))
            return "drain-seconds takes a number of seconds from 0 to 3600, not '" +
                   std::string(value) + "'";
        return {};
    }
    if (key == "max-message-bytes") {
        // 2^30 plus the 1 MiB message overhead is 1074790400, which still fits in an int.
        constexpr std::uint64_t kMax = std::uint64_t{1} << 30;  // gRPC takes int sizes
        // The explicit type avoids a clash between int from 1 and uint64_t from kMax.
        if (!parseNumber<std::uint64_t>(value, 1, kMax, config.maxMessageBytes))
            return "max-message-bytes takes a number from 1 to " + std::to_string(kMax) +
                   ", not '" + std::string(value) + "'";
        return {};
    }
    return "unknown key '" + std::string(key) + "'";
}

}  // namespace

std::optional<ConfigError> readConfigText(std::string_view text, std::string_view origin,
                                          ServerConfig& config) {
    int lineNumber = 0;
    while (!text.empty()) {
        // Blank and comment lines are counted too, so error messages name the real line; a last
        // line without '\n' is still read.
        ++lineNumber;
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // A '#' anywhere starts a comment, so a value cannot contain '#'.
        if (const auto comment = line.find('#'); comment != std::string_view::npos)
            line = line.substr(0, comment);
        line = trimmed(line);
        if (line.empty()) continue;
        const std::string place = std::string(origin) + ":" + std::to_string(lineNumber) + ": ";
        // Splitting at the first '=' lets a value itself contain '='.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            return ConfigError{place + "expected 'key = value', found '" + std::string(line) + "'"};
        const std::string problem =
            applySetting(trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1)), config);
        // Reading stops at the first error; nothing applied before it is undone.
        if (!problem.empty()) return ConfigError{place + problem};
    }
    return std::nullopt;
}

std::optional<ConfigError> readConfigFile(const std::string& path, ServerConfig& config) {
    std::string text;
    std::string reason;
    if (!platform::readWholeFile(path.c_str(), text, reason))
        return ConfigError{path + ": cannot be read: " + reason};
    return readConfigText(text, path, config);
}

bool isLoopbackAddress(std::string_view listen) {
    // Any unix socket path counts as local.
    if (listen.starts_with("unix:")) return true;
    std::string_view host;
    if (listen.starts_with("[")) {
        const auto close = listen.find(']');
        if (close == std::string_view::npos) return false;
        // "[::1]:7510" gives the host "::1"; a '[' without ']' is not loopback.
        host = listen.substr(1, close - 1);
    } else {
        if (listen.starts_with("ipv4:")) listen.remove_prefix(5);
        const auto colon = listen.rfind(':');
        host = colon == std::string_view::npos ? listen : listen.substr(0, colon);
    }
    // Only localhost, ::1 and 127.x count as loopback; any other name or address does not.
    return host == "localhost" || host == "::1" || host.starts_with("127.");
}

// The first failing check is returned. Only the server id is filled in, and only once every check
// has passed.
std::optional<ConfigError> completeConfig(ServerConfig& config, std::string_view hostName) {
    if (config.moduleDirectories.empty())
        return ConfigError{"no module directory: give module-dir in the configuration or "
                           "--module-dir (programs are loaded from those directories only)"};
    if (config.tlsCertificate.empty() != config.tlsKey.empty())
        return ConfigError{"tls-cert and tls-key go together: give both or neither"};
    const bool tls = !config.tlsCertificate.empty();
    if (!config.clientCa.empty() && !tls)
        return ConfigError{"client-ca needs tls-cert and tls-key"};
    // Plain text on a non-loopback address needs allow-plaintext = yes.
    if (!tls && !config.allowPlaintext && !isLoopbackAddress(config.listen))
        return ConfigError{"refusing to listen on " + config.listen +
                           " without TLS: every program in the module directories would be "
                           "callable by anyone on the network; give tls-cert and tls-key, "
                           "listen on a loopback address, or set allow-plaintext = yes"};
    // The host name is cut to 19 characters; "QELSERVER" is used when the host name is empty.
    if (config.serverId.empty()) config.serverId = upperCase(hostName).substr(0, kServerIdLength);
    if (config.serverId.empty()) config.serverId = "QELSERVER";
    return std::nullopt;
}

}  // namespace qel::server
