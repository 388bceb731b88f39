#include "media_files.h"

// The files are placed in read-only data by the assembler; their folder
// comes from the build (TESTCAM_MEDIA_DIR, a string). A zero byte after each
// keeps the end symbol inside the section.
#define TESTCAM_INCBIN(sym, file)                                                   \
    __asm__(".section .rodata\n"                                                    \
            ".balign 16\n"                                                          \
            ".globl " #sym "_begin\n"                                               \
            ".hidden " #sym "_begin\n" #sym "_begin:\n"                             \
            ".incbin \"" TESTCAM_MEDIA_DIR "/" file "\"\n"                         \
            ".globl " #sym "_end\n"                                                 \
            ".hidden " #sym "_end\n" #sym "_end:\n"                                 \
            ".byte 0\n"                                                             \
            ".previous\n");                                                         \
    extern "C" __attribute__((visibility("hidden"))) const uint8_t sym##_begin[];   \
    extern "C" __attribute__((visibility("hidden"))) const uint8_t sym##_end[];

TESTCAM_INCBIN(testcam_h264, "testpattern.h264")
TESTCAM_INCBIN(testcam_alaw, "tone.alaw")

namespace testcam {

Blob testPatternH264()
{
    return {testcam_h264_begin, size_t(testcam_h264_end - testcam_h264_begin)};
}

Blob toneAlaw()
{
    return {testcam_alaw_begin, size_t(testcam_alaw_end - testcam_alaw_begin)};
}

} // namespace testcam
