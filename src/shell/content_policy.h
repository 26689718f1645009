#pragma once
// The content-security policy of the app pages: scripts only from the app origin; images and
// media also from http, https, the local-file scheme and the server-file scheme; connections to the app origin and to
// WebSockets (the live server log).
namespace lumaret::shell {

inline constexpr const char* kContentPolicy =
    "default-src 'self'; "
    "script-src 'self'; "
    "style-src 'self' 'unsafe-inline'; "
    "img-src 'self' http: https: asset: plex-server: data: blob:; "
    "media-src 'self' http: https: asset: plex-server: blob:; "
    "font-src 'self' data:; "
    "connect-src 'self' ws: wss:; "
    "object-src 'none'; "
    "base-uri 'none'; "
    "form-action 'none'; "
    "frame-ancestors 'none'";

}  // namespace lumaret::shell
