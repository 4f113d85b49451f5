export interface QtiLimits {
  inputBytes: number;
  expandedBytes: number;
  xmlPartBytes: number;
  items: number;
  xmlDepth: number;
  textChars: number;
  choices: number;
}

export const QTI_LIMITS: Readonly<QtiLimits> = Object.freeze({
  inputBytes: 67_108_864,
  expandedBytes: 268_435_456,
  xmlPartBytes: 8_388_608,
  items: 500,
  xmlDepth: 64,
  textChars: 100_000,
  choices: 100,
});

export type QtiErrorCode =
  'tooLarge' | 'invalidArchive' | 'forbiddenEntity' | 'invalidXml' | 'noItems' | 'notQti' | 'unsupportedVersion';

export class QtiImportError extends Error {
  override readonly name = 'QtiImportError';
  constructor(
    readonly code: QtiErrorCode,
    message: string,
    readonly part?: string,
  ) {
    super(message);
  }
}
