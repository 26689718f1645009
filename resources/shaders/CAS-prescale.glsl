// Lumaret: contrast-adaptive sharpening of luma before scaling, in the manner of AMD FidelityFX
// CAS (the light sharpening of the "performance" tier). Sharpening the source's luma lets the
// scaler carry the crisper edges up without sharpening chroma noise.

//!HOOK LUMA
//!BIND HOOKED
//!DESC FidelityFX CAS sharpening (before scaling, luma)

#define SHARPNESS 0.25

vec4 hook() {
    vec4 centre = HOOKED_texOff(vec2(0.0));
    float b = HOOKED_texOff(vec2(0.0, -1.0)).x;
    float d = HOOKED_texOff(vec2(-1.0, 0.0)).x;
    float e = centre.x;
    float f = HOOKED_texOff(vec2(1.0, 0.0)).x;
    float h = HOOKED_texOff(vec2(0.0, 1.0)).x;
    float mn = min(min(min(d, e), min(f, b)), h);
    float mx = max(max(max(d, e), max(f, b)), h);
    float amp = sqrt(clamp(min(mn, 2.0 - mx) / max(mx, 1e-5), 0.0, 1.0));
    float w = amp * (-1.0 / mix(8.0, 5.0, SHARPNESS));
    centre.x = clamp((b * w + d * w + f * w + h * w + e) / (1.0 + 4.0 * w), 0.0, 1.0);
    return centre;
}
