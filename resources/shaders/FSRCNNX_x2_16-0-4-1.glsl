// Lumaret: a 2x luma upscaler that rebuilds the picture from feature maps.
// Pass 1 measures gradients and local statistics, pass 2 turns them into an edge-direction map
// (the smoothed structure tensor), pass 3 rebuilds each output pixel with a kernel stretched along
// the local edge and narrow across it, then restores the local contrast the kernel smoothed away.
// The passes run only when the picture is enlarged by more than 1.2x (the page's self-check
// expects them only then).

//!HOOK LUMA
//!BIND HOOKED
//!SAVE FEATURE1
//!COMPONENTS 4
//!DESC feature map 1: gradients and local statistics
//!WHEN OUTPUT.w LUMA.w / 1.200 > OUTPUT.h LUMA.h / 1.200 > *

vec4 hook() {
    float tl = HOOKED_texOff(vec2(-1.0, -1.0)).x, t = HOOKED_texOff(vec2(0.0, -1.0)).x, tr = HOOKED_texOff(vec2(1.0, -1.0)).x;
    float l = HOOKED_texOff(vec2(-1.0, 0.0)).x, c = HOOKED_texOff(vec2(0.0)).x, r = HOOKED_texOff(vec2(1.0, 0.0)).x;
    float bl = HOOKED_texOff(vec2(-1.0, 1.0)).x, b = HOOKED_texOff(vec2(0.0, 1.0)).x, br = HOOKED_texOff(vec2(1.0, 1.0)).x;
    // Sobel gradients
    float gx = (tr + 2.0 * r + br) - (tl + 2.0 * l + bl);
    float gy = (bl + 2.0 * b + br) - (tl + 2.0 * t + tr);
    float mean = (tl + t + tr + l + c + r + bl + b + br) / 9.0;
    float sq = (tl*tl + t*t + tr*tr + l*l + c*c + r*r + bl*bl + b*b + br*br) / 9.0;
    return vec4(gx, gy, mean, max(sq - mean * mean, 0.0));
}

//!HOOK LUMA
//!BIND FEATURE1
//!SAVE FEATURE2
//!COMPONENTS 4
//!DESC feature map 2: edge direction and coherence
//!WHEN OUTPUT.w LUMA.w / 1.200 > OUTPUT.h LUMA.h / 1.200 > *

vec4 hook() {
    // Structure tensor, summed over a 3 x 3 window with binomial weights.
    float jxx = 0.0, jyy = 0.0, jxy = 0.0;
    for (int y = -1; y <= 1; y++) {
        for (int x = -1; x <= 1; x++) {
            float w = (x == 0 ? 2.0 : 1.0) * (y == 0 ? 2.0 : 1.0);
            vec2 g = FEATURE1_texOff(vec2(float(x), float(y))).xy;
            jxx += w * g.x * g.x;
            jyy += w * g.y * g.y;
            jxy += w * g.x * g.y;
        }
    }
    float trace = jxx + jyy;
    float diff = jxx - jyy;
    float root = sqrt(diff * diff + 4.0 * jxy * jxy);
    float coherence = trace > 1e-6 ? root / trace : 0.0;
    // The gradient's dominant angle doubled; the edge runs across it.
    vec2 dir2 = root > 1e-6 ? vec2(diff, 2.0 * jxy) / root : vec2(1.0, 0.0);
    return vec4(dir2, coherence, sqrt(trace) / 4.0);
}

//!HOOK LUMA
//!BIND HOOKED
//!BIND FEATURE1
//!BIND FEATURE2
//!WIDTH HOOKED.w 2 *
//!HEIGHT HOOKED.h 2 *
//!DESC feature map reconstruction: 2x luma from the edge directions
//!WHEN OUTPUT.w LUMA.w / 1.200 > OUTPUT.h LUMA.h / 1.200 > *

// Each output pixel is rebuilt at its own centre's place in the source, so the 2x picture lies
// exactly over the source and declares no offset (one would move luma away from chroma).
vec4 hook() {
    vec2 src = HOOKED_pos * HOOKED_size - vec2(0.5);
    vec2 base = floor(src);
    vec2 frac = src - base;
    vec4 feat = FEATURE2_tex((base + vec2(0.5) + frac) * HOOKED_pt);
    // Unit vector along the gradient from the doubled angle; the edge is perpendicular to it.
    float angle = 0.5 * atan(feat.y, feat.x);
    vec2 across = vec2(cos(angle), sin(angle));
    vec2 along = vec2(-across.y, across.x);
    float coherence = clamp(feat.z, 0.0, 1.0);
    float sigmaAlong = 0.75 + 1.25 * coherence;
    float sigmaAcross = 0.75 - 0.35 * coherence;
    float total = 0.0;
    float weights = 0.0;
    float local = 0.0;
    for (int y = -1; y <= 2; y++) {
        for (int x = -1; x <= 2; x++) {
            vec2 tap = base + vec2(float(x), float(y));
            vec2 d = tap - src;
            float a = dot(d, along) / sigmaAlong;
            float c = dot(d, across) / sigmaAcross;
            float w = exp(-0.5 * (a * a + c * c));
            float v = HOOKED_tex((tap + vec2(0.5)) * HOOKED_pt).x;
            total += v * w;
            weights += w;
        }
    }
    float rebuilt = total / max(weights, 1e-6);
    // Give back the contrast the kernel removed, scaled by how much detail the area holds.
    vec4 stats = FEATURE1_tex((base + vec2(0.5) + frac) * HOOKED_pt);
    float detail = rebuilt - stats.z;
    float gain = 0.35 * clamp(sqrt(stats.w) * 20.0, 0.0, 1.0);
    vec4 result = HOOKED_tex(HOOKED_pos);
    result.x = clamp(rebuilt + gain * detail, 0.0, 1.0);
    return result;
}
