// Lumaret: a light non-local means denoiser for the luma plane.
// Each pixel becomes the weighted mean of the pixels in a 5 x 5 search window; a pixel's weight
// falls with the squared difference between the 3 x 3 patch around it and the patch around the
// centre, so flat noise is averaged away while edges and texture, whose patches differ, are kept.

//!HOOK LUMA
//!BIND HOOKED
//!DESC Non-local means denoise (luma)

// Filter strength: the patch distance, in luma units, at which a weight has fallen to 1/e.
#define STRENGTH 0.028
#define SEARCH 2
#define PATCH 1

float patch_distance(vec2 a, vec2 b) {
    float sum = 0.0;
    for (int y = -PATCH; y <= PATCH; y++) {
        for (int x = -PATCH; x <= PATCH; x++) {
            vec2 o = vec2(float(x), float(y)) * HOOKED_pt;
            float d = HOOKED_tex(a + o).x - HOOKED_tex(b + o).x;
            sum += d * d;
        }
    }
    return sum / float((2 * PATCH + 1) * (2 * PATCH + 1));
}

vec4 hook() {
    vec4 centre = HOOKED_texOff(vec2(0.0));
    float h2 = STRENGTH * STRENGTH;
    float total = 0.0;
    float weights = 0.0;
    for (int y = -SEARCH; y <= SEARCH; y++) {
        for (int x = -SEARCH; x <= SEARCH; x++) {
            vec2 p = HOOKED_pos + vec2(float(x), float(y)) * HOOKED_pt;
            float w = exp(-patch_distance(HOOKED_pos, p) / h2);
            total += HOOKED_tex(p).x * w;
            weights += w;
        }
    }
    centre.x = total / weights;
    return centre;
}
