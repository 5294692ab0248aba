/* The public header is plain C: this file is compiled as C11 and calls the entry point. */
#include <povroqfs.h>

int16_t sequentialRequestFromC(int16_t request) {
    void* handle = 0;
    uint32_t length = 0;
    FileAttributes attributes = {0};
    KeyDescription* keys = povfsKeyDescriptions(&attributes);
    (void)keys;
    return _povpSeqFS(request, &handle, &attributes, &length, 0, POVFS_OPEN_INPUT);
}
