// The folder-name rule and default name of an imported project: one rule with archive restore.
import { checkProjectFolderName, projectNameFromFileName } from '@dunmarrow/ops';

/** null when the name can be the new project folder, else the sentence to show. */
export const importFolderNameError = (name: string): string | null => checkProjectFolderName(name);

/** The folder name a source file proposes; "Imported course" when nothing usable is left. */
export const defaultImportFolderName = (fileName: string): string => projectNameFromFileName(fileName);
