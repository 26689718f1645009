// Lumaret: contrast-adaptive sharpening after scaling, in the manner of AMD FidelityFX CAS.
// The sharpening weight of each pixel comes from the minimum and maximum of its cross-shaped
// neighbourhood: flat areas get the full weight, areas already near black or white get less, so
// edges sharpen without ringing or clipping. Runs on the final scaled picture.

//!HOOK OUTPUT
//!BIND HOOKED
//!DESC FidelityFX CAS sharpening (after scaling)

#define SHARPNESS 0.4

vec4 hook() {
    vec3 b = HOOKED_texOff(vec2(0.0, -1.0)).rgb;
    vec3 d = HOOKED_texOff(vec2(-1.0, 0.0)).rgb;
    vec4 centre = HOOKED_texOff(vec2(0.0));
    vec3 e = centre.rgb;
    vec3 f = HOOKED_texOff(vec2(1.0, 0.0)).rgb;
    vec3 h = HOOKED_texOff(vec2(0.0, 1.0)).rgb;
    vec3 mn = min(min(min(d, e), min(f, b)), h);
    vec3 mx = max(max(max(d, e), max(f, b)), h);
    vec3 amp = sqrt(clamp(min(mn, 2.0 - mx) / max(mx, vec3(1e-5)), 0.0, 1.0));
    vec3 w = amp * (-1.0 / mix(8.0, 5.0, SHARPNESS));
    vec3 result = (b * w + d * w + f * w + h * w + e) / (1.0 + 4.0 * w);
    return vec4(clamp(result, 0.0, 1.0), centre.a);
}
