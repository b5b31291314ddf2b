// The store's web view: a program of its own over WebKitGTK, started by the plug-in with an argument
// vector and embedded into the editor's store overlay through XEmbed (a GtkPlug).
//
//   VAROStoreView --url <page> --origin <scheme://host[:port]> --folders <JSON array of strings>
//
// It reports to its parent on standard output, one line each:
//   plug <window id>   the plug to embed, once
//   loaded             the page finished loading
//   failed             the page cannot be shown: it could not be loaded, the server answered it
//                      with an error status, or the web process died or could not start (no error
//                      page is shown)
//   initialised        the page called pageInitialized
//   open <address>     the page asked for a new window; the parent decides whether to open it
// and ends when its standard input ends or reads "quit".
//
// The bridge. A script in the page's own world, top frame only, sets window.__VARO_FOLDERS__ and
// defines window.__VARO__.getInstalledFolders() and .pageInitialized() - only when the document's
// origin is the store's. Those two forward their requests through DOM events to a second script that
// lives in a world of its own (invisible to the page's scripts and to every frame but the top one),
// which alone can post to the native message handler. The handler answers only while the view shows
// a page of the store's origin. Navigations to other origins are refused; new windows go to the
// parent.

#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
constexpr const char* bridgeWorld = "varo-store-bridge";
constexpr const char* handlerName = "varo";

struct Options
{
    std::string url;
    std::string origin;
    std::string foldersJson = "[]";
};

struct View
{
    Options options;
    WebKitWebView* webView = nullptr;
    bool failed = false;
    bool firstLoadFinished = false;
};

void report(const std::string& line)
{
    std::string text = line;
    for (auto& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// "scheme://host[:port]" of an address, lower-cased, the port only when it is not the default.
std::string originOf(const char* address)
{
    if (address == nullptr)
        return {};
    GUri* uri = g_uri_parse(address, G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr)
        return {};
    std::string result;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    if (scheme != nullptr && host != nullptr && *host != '\0')
    {
        gchar* lowerScheme = g_ascii_strdown(scheme, -1);
        gchar* lowerHost = g_ascii_strdown(host, -1);
        result = std::string(lowerScheme) + "://" + lowerHost;
        const int port = g_uri_get_port(uri);
        const bool defaultPort = port < 0 || (result.rfind("https://", 0) == 0 && port == 443) ||
                                 (result.rfind("http://", 0) == 0 && port == 80);
        if (!defaultPort)
            result += ":" + std::to_string(port);
        g_free(lowerScheme);
        g_free(lowerHost);
    }
    g_uri_unref(uri);
    return result;
}

bool isStorePage(const View& view, const char* address)
{
    return !view.options.origin.empty() && originOf(address) == view.options.origin;
}

// A JavaScript string literal of the text: a JSON string, which JavaScript reads the same.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text)
    {
        if (c == '"' || c == '\\')
            out += std::string("\\") + static_cast<char>(c);
        else if (c < 0x20 || c == 0x7f)
        {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\u%04x", c);
            out += escape;
        }
        else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

std::string pageScript(const Options& options)
{
    // Page world: the global and the two functions, for the store's origin only.
    return "(function(){if(window.location.origin!==" + quoted(options.origin) +
           ")return;"
           "window.__VARO_FOLDERS__=" +
           options.foldersJson +
           ";"
           "var next=0,waiting={};"
           "document.addEventListener('varo-bridge-reply',function(e){var r=waiting[e.detail&&e.detail.id];"
           "if(!r)return;delete waiting[e.detail.id];"
           "if(e.detail.error)r.reject(new Error(e.detail.error));"
           "else r.resolve(e.detail.json===undefined?undefined:JSON.parse(e.detail.json));});"
           "function call(name){return new Promise(function(resolve,reject){var id=++next;"
           "waiting[id]={resolve:resolve,reject:reject};"
           "document.dispatchEvent(new "
           "CustomEvent('varo-bridge-call',{detail:{id:id,name:String(name)}}));});}"
           "window.__VARO__=Object.freeze({getInstalledFolders:function(){return "
           "call('getInstalledFolders');},"
           "pageInitialized:function(){return call('pageInitialized');}});})();";
}

std::string bridgeScript(const Options& options)
{
    // Bridge world: forwards the page's requests to the native handler and hands back the answer as
    // JSON text (objects do not cross between worlds).
    return "(function(){if(window.location.origin!==" + quoted(options.origin) +
           ")return;"
           "document.addEventListener('varo-bridge-call',function(e){var d=e.detail||{};var id=d.id;"
           "function reply(x){document.dispatchEvent(new CustomEvent('varo-bridge-reply',{detail:x}));}"
           "window.webkit.messageHandlers." +
           std::string(handlerName) +
           ".postMessage(String(d.name)).then(function(v){"
           "reply({id:id,json:v===undefined||v===null?undefined:JSON.stringify(v)});},"
           "function(err){reply({id:id,error:String(err&&err.message||err)});});});})();";
}

gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                         gpointer data)
{
    auto& view = *static_cast<View*>(data);
    if (!isStorePage(view, webkit_web_view_get_uri(view.webView)) || !jsc_value_is_string(value))
    {
        webkit_script_message_reply_return_error_message(reply, "Not available");
        return TRUE;
    }

    gchar* name = jsc_value_to_string(value);
    JSCContext* context = jsc_value_get_context(value);
    if (std::strcmp(name, "getInstalledFolders") == 0)
    {
        JSCValue* folders = jsc_value_new_from_json(context, view.options.foldersJson.c_str());
        if (folders == nullptr)
            folders = jsc_value_new_array(context, G_TYPE_NONE);
        webkit_script_message_reply_return_value(reply, folders);
        g_object_unref(folders);
    }
    else if (std::strcmp(name, "pageInitialized") == 0)
    {
        report("initialised");
        JSCValue* nothing = jsc_value_new_undefined(context);
        webkit_script_message_reply_return_value(reply, nothing);
        g_object_unref(nothing);
    }
    else
        webkit_script_message_reply_return_error_message(reply, "Unknown function");
    g_free(name);
    return TRUE;
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data)
{
    auto& view = *static_cast<View*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;

    auto* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    {
        if (address != nullptr)
            report(std::string("open ") + address);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (address != nullptr && (std::strncmp(address, "about:", 6) == 0 || isStorePage(view, address) ||
                               view.options.url == address))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer)
{
    if (const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))
        report(std::string("open ") + address);
    return nullptr;
}

void reportFailure(View& view)
{
    if (!view.failed)
    {
        view.failed = true;
        report("failed");
    }
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data)
{
    auto& view = *static_cast<View*>(data);
    // A navigation this program refused, or one the page itself replaced, is no failure to report.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return TRUE;
    reportFailure(view);
    return TRUE; // no error page of WebKit's own
}

// Whether the document just committed in the main frame is the store page the server sent: an HTTP
// answer below 400. WebKit commits the server's own error page for an error status, and an empty
// document in place of an address it refuses to reach (a port it blocks), without reporting a
// failure.
bool committedAPage(WebKitWebView* webView)
{
    WebKitWebResource* resource = webkit_web_view_get_main_resource(webView);
    WebKitURIResponse* response = resource != nullptr ? webkit_web_resource_get_response(resource) : nullptr;
    const guint status = response != nullptr ? webkit_uri_response_get_status_code(response) : 0;
    return status >= 100 && status < 400;
}

void onLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer data)
{
    auto& view = *static_cast<View*>(data);
    // Only the first load is the store page asked for; later navigations are the page's own.
    if (event == WEBKIT_LOAD_COMMITTED && !view.firstLoadFinished && !committedAPage(webView))
    {
        reportFailure(view);
        webkit_web_view_stop_loading(webView);
    }
    if (event == WEBKIT_LOAD_FINISHED)
    {
        view.firstLoadFinished = true;
        if (!view.failed)
            report("loaded");
    }
}

// The web process crashed, was killed, or could not start (its sandbox failing, for one): the view
// shows nothing any more.
void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data)
{
    reportFailure(*static_cast<View*>(data));
}

gboolean onInput(GIOChannel* channel, GIOCondition condition, gpointer)
{
    gchar* line = nullptr;
    gsize length = 0;
    if ((condition & (G_IO_HUP | G_IO_ERR)) != 0 ||
        g_io_channel_read_line(channel, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL ||
        std::strncmp(line, "quit", 4) == 0)
    {
        g_free(line);
        gtk_main_quit();
        return FALSE;
    }
    g_free(line);
    return TRUE;
}

bool parseArguments(int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string key = argv[i];
        if (key == "--url")
            options.url = argv[i + 1];
        else if (key == "--origin")
            options.origin = argv[i + 1];
        else if (key == "--folders")
            options.foldersJson = argv[i + 1];
        else
            return false;
    }
    return !options.url.empty() && !options.origin.empty();
}
} // namespace

int main(int argc, char** argv)
{
    View view;
    if (!parseArguments(argc, argv, view.options))
    {
        std::fputs("usage: VAROStoreView --url <page> --origin <origin> --folders <json>\n", stderr);
        return 2;
    }
    // The folder list comes from the parent, which writes it with a JSON serializer. (No JavaScript
    // context may be made before GTK and WebKit start: it keeps the view from ever loading.)
    if (view.options.foldersJson.empty() || view.options.foldersJson.front() != '[' ||
        view.options.foldersJson.back() != ']')
        view.options.foldersJson = "[]";

    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv))
        return 1;

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::varo", G_CALLBACK(onScriptMessage), &view);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handlerName, bridgeWorld);

    WebKitUserScript* pageSide =
        webkit_user_script_new(pageScript(view.options).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    WebKitUserScript* bridgeSide = webkit_user_script_new_for_world(
        bridgeScript(view.options).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, pageSide);
    webkit_user_content_manager_add_script(content, bridgeSide);
    webkit_user_script_unref(pageSide);
    webkit_user_script_unref(bridgeSide);

    view.webView = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
    WebKitSettings* settings = webkit_web_view_get_settings(view.webView);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    g_signal_connect(view.webView, "decide-policy", G_CALLBACK(onDecidePolicy), &view);
    g_signal_connect(view.webView, "create", G_CALLBACK(onCreate), &view);
    g_signal_connect(view.webView, "load-failed", G_CALLBACK(onLoadFailed), &view);
    g_signal_connect(view.webView, "load-changed", G_CALLBACK(onLoadChanged), &view);
    g_signal_connect(view.webView, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), &view);

    GtkWidget* plug = gtk_plug_new(0);
    gtk_container_add(GTK_CONTAINER(plug), GTK_WIDGET(view.webView));
    g_signal_connect(plug, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(plug);
    report("plug " + std::to_string(static_cast<unsigned long>(gtk_plug_get_id(GTK_PLUG(plug)))));

    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, nullptr);

    webkit_web_view_load_uri(view.webView, view.options.url.c_str());
    gtk_main();

    g_io_channel_unref(input);
    return 0;
}
