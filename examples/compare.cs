// SPDX-License-Identifier: MIT
// Compares two files with filecrc.dll through P/Invoke: compare FIRST SECOND.
// Build it with the .NET SDK or the C# compiler (csc compare.cs), and put the filecrc.dll of the
// process's width beside compare.exe: x64\ for a 64-bit process, x86\ for a 32-bit one. A
// program built for AnyCPU runs 64-bit on 64-bit Windows, unless "Prefer 32-bit" is set.
// It prints the result and exits as cmp does: 0 same, 1 different, 2 for anything else.
using System;
using System.Runtime.InteropServices;

static class Compare {
  // CharSet.Unicode passes UTF-16 (the default passes narrow strings, and every call gives -2);
  // Cdecl is the DLL's convention (the default on 32-bit Windows is stdcall).
  [DllImport("filecrc", CharSet = CharSet.Unicode, CallingConvention = CallingConvention.Cdecl)]
  static extern int CheckFileCRC_VC(string first, string second);

  static int Main(string[] args) {
    if (args.Length != 2) {
      Console.Error.WriteLine("usage: compare FIRST SECOND");
      return 2;
    }
    int result = CheckFileCRC_VC(args[0], args[1]);
    switch (result) {
      case 1: Console.WriteLine("same"); return 0;
      case -1: Console.WriteLine("different"); return 1;
      case -2: Console.WriteLine("first file missing, or a file could not be read"); return 2;
      case -3: Console.WriteLine("second file missing"); return 2;
      case -4: Console.WriteLine("out of memory"); return 2;
      default: Console.WriteLine("unexpected result {0}", result); return 2;
    }
  }
}
