/* A host program that knows only the installed package: it lists the first
 * recorder, opens it and prints the number of tracks and the disc title. */
#include <stdio.h>

#include <DervoAPI.h>

int main(void) {
    char name[DERVO_DEVICE_NAME_MAX];
    char title[DERVO_TITLE_BUFFER_SIZE];
    DeviceHandle h;
    if (DervoEnumerateDevice() < 1 || !DervoGetDeviceName(0, name)) {
        fprintf(stderr, "no recorder found\n");
        return 1;
    }
    if (!DervoOpen(name, &h)) {
        fprintf(stderr, "cannot open %s (error 0x%08X)\n", name, (unsigned)DervoGetLastError());
        return 1;
    }
    int32_t tracks = DervoFileCount(h);
    if (tracks < 0 || !DervoGetDiscName(h, title, 1)) {
        fprintf(stderr, "cannot read the disc (error 0x%08X)\n", (unsigned)DervoGetLastError());
        DervoClose(h);
        return 1;
    }
    /* The title is code page 932 text: ASCII prints as it is. */
    printf("%s has %d tracks, disc title \"%s\"\n", name, (int)tracks, title);
    return DervoClose(h) ? 0 : 1;
}
