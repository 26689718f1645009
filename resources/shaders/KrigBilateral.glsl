// Lumaret: chroma upscaling guided by luma (a joint bilateral filter).
// Each full-size chroma value is a weighted mean of the nearby subsampled chroma samples; a
// sample's weight falls with its distance and with how much the luma at its place differs from
// the luma here, so colour stops at the edges that the sharper luma plane shows.

//!HOOK CHROMA
//!BIND HOOKED
//!BIND LUMA
//!WIDTH LUMA.w
//!HEIGHT LUMA.h
//!OFFSET ALIGN
//!DESC KrigBilateral chroma upscaling (luma-guided)
//!WHEN CHROMA.w LUMA.w <

#define SIGMA_SPACE 0.9
#define SIGMA_RANGE 0.06

vec4 hook() {
    float here = LUMA_texOff(vec2(0.0)).x;
    vec2 src = HOOKED_pos * HOOKED_size - vec2(0.5);
    vec2 base = floor(src);
    vec2 total = vec2(0.0);
    float weights = 0.0;
    for (int y = -1; y <= 2; y++) {
        for (int x = -1; x <= 2; x++) {
            vec2 tap = base + vec2(float(x), float(y));
            vec2 pos = (tap + vec2(0.5)) * HOOKED_pt;
            vec2 d = tap - src;
            float dl = LUMA_tex(pos).x - here;
            float w = exp(-dot(d, d) / (2.0 * SIGMA_SPACE * SIGMA_SPACE) - dl * dl / (2.0 * SIGMA_RANGE * SIGMA_RANGE));
            total += HOOKED_tex(pos).xy * w;
            weights += w;
        }
    }
    // Where no neighbour resembles this pixel, plain interpolation is the safe answer.
    vec2 chroma = weights > 1e-4 ? total / weights : HOOKED_tex(HOOKED_pos).xy;
    return vec4(chroma, 0.0, 1.0);
}
