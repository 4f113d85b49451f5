import { Zip, ZipDeflate } from 'fflate';

export const ZIP_DATE_ERROR = 'The package date must be a valid date from 1980 to 2099. Check the computer\'s date and time.';

export function packageZipDate(date?: Date): Date {
  if (date === undefined) return new Date(1980, 0, 1, 0, 0, 0);
  if (!(date instanceof Date) || Number.isNaN(date.getTime())) throw new Error(ZIP_DATE_ERROR);
  const year = date.getFullYear();
  if (year < 1980 || year > 2099) throw new Error(ZIP_DATE_ERROR);
  return date;
}

/** Deflates every entry at level 6 with the package date, in the given order. */
export function zipPackage(entries: Map<string, Uint8Array>, names: string[], date?: Date): Uint8Array {
  const mtime = packageZipDate(date);
  const chunks: Uint8Array[] = [];
  let failure: Error | null = null;
  const zip = new Zip((err, chunk) => {
    if (err) failure = err;
    else chunks.push(chunk);
  });
  for (const name of names) {
    const bytes = entries.get(name);
    if (bytes === undefined) throw new Error(`Package entry is missing: ${name}`);
    const file = new ZipDeflate(name, { level: 6 });
    file.mtime = mtime;
    zip.add(file);
    file.push(bytes, true);
  }
  zip.end();
  if (failure) throw failure;
  let size = 0;
  for (const c of chunks) size += c.length;
  const out = new Uint8Array(size);
  let offset = 0;
  for (const c of chunks) {
    out.set(c, offset);
    offset += c.length;
  }
  return out;
}
