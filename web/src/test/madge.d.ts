// The part of madge's API (it ships no types) that the import-circle check uses.
declare module "madge" {
  interface ImportGraph {
    /** Each circle as the files on it, relative to the folder given. */
    circular(): string[][];
    /** Files that could not be read, and imports that could not be resolved. */
    warnings(): { skipped: string[] };
  }
  export default function madge(path: string, config?: { fileExtensions?: string[]; tsConfig?: string }): Promise<ImportGraph>;
}
