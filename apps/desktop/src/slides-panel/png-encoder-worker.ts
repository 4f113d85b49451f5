// Encodes a drawn picture as PNG away from the page: on a large course the encoding of the
// project picture is a tenth of a second the page would otherwise spend frozen after each save.
export interface EncodeRequest {
  id: number;
  bitmap: ImageBitmap;
}
export type EncodeAnswer = { id: number; bytes: Uint8Array } | { id: number; error: string };

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<EncodeRequest>) => void) | null;
  postMessage(answer: EncodeAnswer, transfer?: Transferable[]): void;
};

async function encode(bitmap: ImageBitmap): Promise<Uint8Array> {
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext('2d');
  if (!context) throw new Error('no 2d context');
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  return new Uint8Array(await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer());
}

scope.onmessage = ({ data: { id, bitmap } }) => {
  encode(bitmap).then(
    (bytes) => scope.postMessage({ id, bytes }, [bytes.buffer]),
    (error: unknown) => scope.postMessage({ id, error: error instanceof Error ? error.message : String(error) }),
  );
};
