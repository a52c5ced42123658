// The library's exported variables (nZarvik): P/Invoke reaches only functions, so their
// address comes from the loaded library itself, by the platform's own lookup.
using System;
using System.Runtime.InteropServices;

public static partial class Zarvik
{
    internal static class Variables
    {
        private const int RtldNow = 2;

        [DllImport("libdl.so.2")]
        private static extern IntPtr dlopen(string file, int mode);
        [DllImport("libdl.so.2")]
        private static extern IntPtr dlsym(IntPtr handle, string name);
        [DllImport("kernel32", CharSet = CharSet.Ansi)]
        private static extern IntPtr GetModuleHandle(string name);
        [DllImport("kernel32", CharSet = CharSet.Ansi)]
        private static extern IntPtr GetProcAddress(IntPtr module, string name);

        internal static IntPtr Address(string name)
        {
            GET_VERSION();  // the library is loaded from here on
            IntPtr address;
            if (Environment.OSVersion.Platform == PlatformID.Win32NT)
                address = GetProcAddress(GetModuleHandle("Zarvik.dll"), name);
            else
                address = dlsym(dlopen("lib" + Library + ".so", RtldNow), name);
            if (address == IntPtr.Zero)
                throw new EntryPointNotFoundException(name + " is not exported by the library");
            return address;
        }
    }
}
