// libcurl, and the TLS, Kerberos, LDAP and SSH libraries it brings, are loaded when the first
// streamed exchange starts instead of with the program: most launches never send a file, and
// a tray app's start should not pay for them.
//
// The program is not linked with libcurl. It defines the few libcurl entry points it calls;
// each loads the library once (any thread), sets up its global state and forwards the call.
// These definitions are the program's own: no library it links refers to them, so they are
// not exported and never stand in for libcurl's symbols inside libcurl.

// The setopt type check is a macro over the function this file defines.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

namespace {

struct Libcurl
{
    decltype(&::curl_global_init) globalInit = nullptr;
    decltype(&::curl_easy_init) easyInit = nullptr;
    decltype(&::curl_easy_setopt) easySetopt = nullptr;
    decltype(&::curl_easy_perform) easyPerform = nullptr;
    decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&::curl_easy_strerror) easyStrerror = nullptr;
    decltype(&::curl_slist_append) slistAppend = nullptr;
    decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
    CURLcode setUp = CURLE_FAILED_INIT;

    [[nodiscard]] bool ready() const { return setUp == CURLE_OK; }
};

template<class Function>
bool resolve(void *library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

const Libcurl &libcurl()
{
    static Libcurl loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        // The library's soname: the ABI the headers above describe. It stays loaded.
        void *library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return;
        }
        Libcurl found;
        const bool complete = resolve(library, "curl_global_init", found.globalInit)
            && resolve(library, "curl_easy_init", found.easyInit)
            && resolve(library, "curl_easy_setopt", found.easySetopt)
            && resolve(library, "curl_easy_perform", found.easyPerform)
            && resolve(library, "curl_easy_cleanup", found.easyCleanup)
            && resolve(library, "curl_easy_strerror", found.easyStrerror)
            && resolve(library, "curl_slist_append", found.slistAppend)
            && resolve(library, "curl_slist_free_all", found.slistFreeAll);
        if (!complete) {
            return;
        }
        // Safe while other threads run: the version the build asks for sets up its global
        // state thread-safely, and every call of ours waits here until it has.
        found.setUp = found.globalInit(CURL_GLOBAL_DEFAULT);
        loaded = found;
    });
    return loaded;
}

} // namespace

extern "C" {

CURLcode curl_global_init(long /*flags*/)
{
    return libcurl().setUp;
}

CURL *curl_easy_init()
{
    const Libcurl &curl = libcurl();
    return curl.ready() ? curl.easyInit() : nullptr;
}

CURLcode curl_easy_setopt(CURL *easy, CURLoption option, ...)
{
    const Libcurl &curl = libcurl();
    if (!curl.ready()) {
        return CURLE_FAILED_INIT;
    }
    // The option's number tells the type of its one argument, as libcurl itself reads it.
    va_list arguments;
    va_start(arguments, option);
    CURLcode result = CURLE_BAD_FUNCTION_ARGUMENT;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = curl.easySetopt(easy, option, va_arg(arguments, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = curl.easySetopt(easy, option, va_arg(arguments, void *));
    } else if (option < CURLOPTTYPE_OFF_T) {
        using AnyFunction = void (*)();
        result = curl.easySetopt(easy, option, va_arg(arguments, AnyFunction));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = curl.easySetopt(easy, option, va_arg(arguments, curl_off_t));
    } else {
        result = curl.easySetopt(easy, option, va_arg(arguments, curl_blob *));
    }
    va_end(arguments);
    return result;
}

CURLcode curl_easy_perform(CURL *easy)
{
    const Libcurl &curl = libcurl();
    return curl.ready() ? curl.easyPerform(easy) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL *easy)
{
    const Libcurl &curl = libcurl();
    if (curl.ready()) {
        curl.easyCleanup(easy);
    }
}

const char *curl_easy_strerror(CURLcode code)
{
    const Libcurl &curl = libcurl();
    return curl.ready() ? curl.easyStrerror(code) : "libcurl (libcurl.so.4) could not be loaded";
}

curl_slist *curl_slist_append(curl_slist *list, const char *text)
{
    const Libcurl &curl = libcurl();
    return curl.ready() ? curl.slistAppend(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist *list)
{
    const Libcurl &curl = libcurl();
    if (curl.ready()) {
        curl.slistFreeAll(list);
    }
}

} // extern "C"
