// Per-import state of the published Captivate importer: ids, findings and the text ledger.
import type { SourceRef } from '@dunmarrow/zoz';
import { TextRunLedger } from '../../report/text-runs.js';
import type { OmissionAspect, OmissionReason } from '../../support/finding-types.js';
import { IdRegistry, makeSourceRef } from '../../support/ids.js';

export interface Finding {
  reason: OmissionReason;
  path: string;
  message: string;
  aspect?: OmissionAspect;
}

export class CaptivateContext {
  readonly registry = new IdRegistry();
  readonly findings: Finding[] = [];
  readonly texts = new TextRunLedger();

  constructor(readonly part: string) {}

  /** Claims an id from (native id, kind); a clash falls back to `fallback`, then numbered. */
  claim(native: string, kind: string, fallback?: string, part = this.part): { id: string; sourceRef: SourceRef } {
    for (const candidate of [native, ...(fallback ? [fallback] : [])]) {
      if (!candidate.trim()) continue;
      const ref = makeSourceRef(candidate, kind, part);
      const id = this.registry.claimFree(ref);
      if (id !== undefined) return { id, sourceRef: ref };
    }
    const base = fallback ?? native;
    for (let n = 2; ; n++) {
      const ref = makeSourceRef(`${base || kind}_${n}`, kind, part);
      const id = this.registry.claimFree(ref);
      if (id !== undefined) return { id, sourceRef: ref };
    }
  }

  add(reason: OmissionReason, path: string, message: string, aspect?: OmissionAspect): void {
    this.findings.push({ reason, path, message, ...(aspect ? { aspect } : {}) });
  }
}
