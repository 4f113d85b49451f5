// Offering a text file: the host's save dialog in the desktop window (WebKitGTK would start a blob
// download with no place chosen), an ordinary download in a browser tab.
import { isDesktop } from '../native';
import { savePackageFile, type SaveShell } from '../publish/save';
import { projectContext } from './context';

export type Offered = 'saved' | 'declined' | 'downloaded';

export interface OfferOptions {
  mime: string;
  title: string;
  filterName: string;
  extensions: string[];
  shell?: SaveShell;
}

export async function offerTextFile(name: string, text: string, options: OfferOptions): Promise<Offered> {
  const bytes = new TextEncoder().encode(text);
  if (isDesktop() || options.shell) {
    const saved = await savePackageFile(
      bytes,
      name,
      {
        title: options.title,
        filterName: options.filterName,
        extensions: options.extensions,
        defaultDirectory: projectContext.folder() ?? null,
      },
      ...(options.shell ? [options.shell] : []),
    );
    return saved === null ? 'declined' : 'saved';
  }
  const url = URL.createObjectURL(new Blob([bytes], { type: options.mime }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.rel = 'noopener';
  a.style.display = 'none';
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
  return 'downloaded';
}

/** Reads a chosen file as text, refusing one far over `limit` characters before reading it. */
export async function readChosenFile(file: File, limit: number, tooLarge: string): Promise<string> {
  // A UTF-8 character takes at most four bytes.
  if (file.size > limit * 4) throw new Error(tooLarge);
  return file.text();
}
