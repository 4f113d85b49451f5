// The importer of each course kind. An importer issue fills its entry; until then that kind
// fails with a plain error naming the importer that is not there yet.
import type { RootOptions } from '../detect/subroot.js';
import type { PackageReader } from '../package/reader.js';
import type { Identification } from './identify.js';
import type { CourseKind } from './kinds.js';
import type { TextRunCounts } from '../report/text-runs.js';
import { readStoryPackage } from '../storyline/project.js';
import { importPublishedStoryline } from '../storyline/published.js';
import { importPptx } from '../pptx/import.js';
import { importRise } from '../rise/import.js';
import { importCpt } from '../cpt/import.js';
import { importPublishedCaptivate } from '../captivate/published/import.js';
import { importCptx } from '../cptx/import.js';

export interface ImporterInput {
  reader: PackageReader;
  identification: Identification;
  title?: string;
  /** Storyline projects: the SHA-256 of the source file or of its entries. */
  packageHash?: string;
  rootOptions?: RootOptions;
}

export interface ImporterOutput {
  document: Record<string, unknown>;
  /** Media bytes the importer made, by asset path. */
  assets?: Map<string, Uint8Array>;
  /** Package parts to copy as they are (the PowerPoint importer's image parts). */
  packageAssets?: string[];
  /** The importer's own report; otherwise one is built from the document. */
  fidelity?: unknown;
  /** How the source's text runs fared, for importers that count them. */
  textRuns?: TextRunCounts;
}

export type CourseImporter = (input: ImporterInput) => Promise<ImporterOutput>;

export interface DispatchEntry {
  importer: string;
  run?: CourseImporter;
}

export const COURSE_IMPORTERS: Record<Exclude<CourseKind, 'unknown'>, DispatchEntry> = {
  story: {
    importer: 'Storyline project importer',
    run: async ({ reader, packageHash, title }) => {
      const { course, assets } = await readStoryPackage(
        reader,
        packageHash ?? '',
        title !== undefined ? { title } : {},
      );
      return { document: course, assets };
    },
  },
  cptx: {
    importer: 'Captivate Classic project importer',
    run: async ({ reader, title }) => {
      const { document, assets, textRuns } = await importCptx(reader, title !== undefined ? { title } : {});
      return { document, assets, textRuns };
    },
  },
  cpt: {
    importer: 'Captivate project importer',
    run: async ({ reader, title }) => {
      const { document, assets, textRuns } = await importCpt(reader, title !== undefined ? { title } : {});
      return { document, assets, textRuns };
    },
  },
  pptx: {
    importer: 'PowerPoint importer',
    run: async ({ reader }) => {
      const { document, imageParts, fidelityReport, textRuns } = await importPptx(reader);
      return { document, packageAssets: imageParts, fidelity: fidelityReport, textRuns };
    },
  },
  'storyline-published': {
    importer: 'published Storyline package importer',
    run: async ({ reader, identification, rootOptions }) => {
      const detection = identification.detail.detection;
      const result = await importPublishedStoryline(reader, {
        ...(detection ? { detection } : {}),
        ...(rootOptions ? { rootOptions } : {}),
      });
      return { document: result.document, fidelity: result.fidelityReport, textRuns: result.textRuns };
    },
  },
  'captivate-published': {
    importer: 'published Captivate package importer',
    run: async ({ reader, identification, rootOptions }) => {
      const detection = identification.detail.detection;
      const result = await importPublishedCaptivate(reader, {
        ...(detection ? { detection } : {}),
        ...(rootOptions ? { rootOptions } : {}),
      });
      return { document: result.document, fidelity: result.fidelityReport, textRuns: result.textRuns };
    },
  },
  'rise-published': {
    importer: 'Rise package importer',
    run: async ({ reader, identification, rootOptions }) => {
      const detection = identification.detail.detection;
      const { document, fidelityReport, textRuns } = await importRise(reader, {
        ...(detection ? { detection } : {}),
        ...(rootOptions ? { rootOptions } : {}),
      });
      return { document, fidelity: fidelityReport, textRuns };
    },
  },
};
