#include "SecretStore.h"

#include <libsecret/secret.h>

namespace zelko::platform::SecretStore {

namespace {
// Items are found by their two attributes alone, whatever schema wrote them.
const SecretSchema* schema() {
    static const SecretSchema value = {
        "org.zelko.Secret",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &value;
}

void discard(GError* error) {
    if (error) g_error_free(error);
}

// Turns a failed call into the keyring's error. libsecret reports a dismissed
// unlock prompt as a failure without an error of its own.
void check(gboolean succeeded, GError* error, const char* dismissed) {
    if (error) {
        const std::string message = error->message;
        g_error_free(error);
        throw Error(message);
    }
    if (!succeeded) throw Error(dismissed);
}
}  // namespace

bool exists(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    GList* found = secret_password_search_sync(schema(), SECRET_SEARCH_NONE, nullptr, &error, "service",
                                               service.c_str(), "account", account.c_str(), nullptr);
    discard(error);
    const bool any = found != nullptr;
    g_list_free_full(found, g_object_unref);
    return any;
}

std::optional<std::string> read(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", service.c_str(),
                                                "account", account.c_str(), nullptr);
    discard(error);
    if (!secret) return std::nullopt;
    std::string value(secret);
    secret_password_free(secret);
    // A secret that is not UTF-8 text is no usable key.
    if (!g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) return std::nullopt;
    return value;
}

void store(const std::string& service, const std::string& account, const std::string& secret) {
    GError* error = nullptr;
    const std::string label = service + " (" + account + ")";
    const gboolean stored =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                   &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    check(stored, error, "The keyring was not unlocked.");
}

void clear(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    // Clearing removes every matching item, so a duplicate left by another
    // client cannot shadow the next stored key.
    // False without an error only means that nothing matched.
    secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                               account.c_str(), nullptr);
    check(true, error, "");
}

}  // namespace zelko::platform::SecretStore
