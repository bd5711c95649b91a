#include "core/auth/KeyringTokenStore.h"

#include "core/auth/OAuthError.h"
#include "core/platform/Utf8.h"
#include "core/storage/StoragePaths.h"

#include <libsecret/secret.h>

#include <future>

namespace corvane {

namespace {

const SecretSchema* tokenSchema() {
    static const SecretSchema schema = {
        "dev.marrowby.Corvane.OAuthTokens",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// Turns a GError into the store's error, freeing it.
[[noreturn]] void throwKeyringError(GError* error) {
    const std::int32_t code = error ? error->code : -1;
    if (error) {
        g_error_free(error);
    }
    throw OAuthError::keyring(code);
}

} // namespace

KeyringTokenStore::KeyringTokenStore(std::string service)
    : service_(std::move(service)), worker_([this](std::stop_token stop) { workLoop(stop); }) {}

KeyringTokenStore::~KeyringTokenStore() {
    worker_.request_stop();
    changed_.notify_all();
}

std::string KeyringTokenStore::defaultService() {
    return CorvaneConstants::bundleIdentifier() + ".oauth";
}

void KeyringTokenStore::workLoop(std::stop_token stop) {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            if (!changed_.wait(lock, stop, [this] { return !queue_.empty(); })) {
                return;
            }
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
    }
}

void KeyringTokenStore::run(const std::function<void()>& work) {
    std::packaged_task<void()> task(work);
    auto done = task.get_future();
    {
        std::lock_guard lock(mutex_);
        queue_.emplace_back([&task] { task(); });
    }
    changed_.notify_one();
    done.get();
}

void KeyringTokenStore::save(const std::string& value, const std::string& reference) {
    run([&] {
        GError* error = nullptr;
        const std::string label = "Corvane OAuth tokens for " + reference;
        SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
        GHashTable* attributes = secret_attributes_build(tokenSchema(), "service", service_.c_str(),
                                                         "account", reference.c_str(), nullptr);
        // Storing under the same attributes replaces the item: one item per reference.
        const gboolean stored = secret_password_storev_binary_sync(
            tokenSchema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), secret, nullptr, &error);
        g_hash_table_unref(attributes);
        secret_value_unref(secret);
        if (!stored) {
            throwKeyringError(error);
        }
    });
}

std::optional<std::string> KeyringTokenStore::read(const std::string& reference) {
    std::optional<std::string> answer;
    run([&] {
        GError* error = nullptr;
        // By the item's own attributes, without the schema: a search through the schema adds its
        // name as an attribute, which gnome-keyring does not match in a locked collection, so the
        // item would go unfound and no unlock would be asked.
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service_.c_str()));
        g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(reference.c_str()));
        // A locked item is unlocked through the keyring's own prompt. One that stays locked is
        // an error, never "no tokens": that would sign the account out.
        GList* items = secret_service_search_sync(
            nullptr, nullptr, attributes,
            static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
            &error);
        g_hash_table_unref(attributes);
        if (error) {
            throwKeyringError(error);
        }
        if (!items) {
            return;
        }
        auto* item = static_cast<SecretItem*>(items->data);
        SecretValue* secret = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
        g_list_free_full(items, g_object_unref);
        if (!secret) {
            throw OAuthError::keyringLocked();
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(secret, &length);
        answer = utf8::sanitized(std::string_view(bytes, length));
        secret_value_unref(secret);
    });
    return answer;
}

void KeyringTokenStore::remove(const std::string& reference) {
    run([&] {
        GError* error = nullptr;
        GHashTable* attributes = secret_attributes_build(tokenSchema(), "service", service_.c_str(),
                                                         "account", reference.c_str(), nullptr);
        // FALSE without an error only says there was nothing to remove.
        secret_password_clearv_sync(tokenSchema(), attributes, nullptr, &error);
        g_hash_table_unref(attributes);
        if (error) {
            throwKeyringError(error);
        }
    });
}

bool KeyringTokenStore::isAvailable() {
    // Probed on a thread of its own for the same reason the store keeps libsecret off callers.
    return std::async(std::launch::async,
                      [] {
                          GError* error = nullptr;
                          SecretService* service =
                              secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
                          if (service) {
                              g_object_unref(service);
                          }
                          if (error) {
                              g_error_free(error);
                              return false;
                          }
                          return service != nullptr;
                      })
        .get();
}

} // namespace corvane
