#include "keyring/SecretStore.h"

// The search by paths belongs to the part of libsecret's API that is marked
// as subject to change.
#define SECRET_API_SUBJECT_TO_CHANGE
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

Found find(const std::string& service, const std::string& account) {
    // Asked for the items' paths only: secret_password_search_sync makes an
    // item object for each match and leaks a little of every one.
    GError* error = nullptr;
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!secrets) {
        discard(error);
        return Found::absent;
    }
    GHashTable* attributes =
        secret_attributes_build(schema(), "service", service.c_str(), "account", account.c_str(), nullptr);
    gchar** unlocked = nullptr;
    gchar** locked = nullptr;
    const gboolean searched = secret_service_search_for_dbus_paths_sync(secrets, schema(), attributes, nullptr,
                                                                         &unlocked, &locked, &error);
    discard(error);
    Found found = Found::absent;
    if (searched && unlocked && unlocked[0]) found = Found::unlocked;
    else if (searched && locked && locked[0]) found = Found::locked;
    g_strfreev(unlocked);
    g_strfreev(locked);
    g_hash_table_unref(attributes);
    g_object_unref(secrets);
    return found;
}

bool exists(const std::string& service, const std::string& account) {
    return find(service, account) != Found::absent;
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
    // The keyring keeps a password as text up to its first NUL, and read()
    // gives back only UTF-8: refuse what could not come back as it was given.
    if (!g_utf8_validate(secret.data(), static_cast<gssize>(secret.size()), nullptr))
        throw Error("The secret is not text the keyring can keep: it must be UTF-8 without NUL characters.");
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
